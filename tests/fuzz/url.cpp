// The URL parser, alone and against a base; a parsed URL's serialisation parses back to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/url/url.h"

namespace {

// Parses the serialisation again with no base and aborts unless it parses and serialises to the
// same text; origin() is then called only so that it runs on each parsed URL.
void check_round_trip(const tallywren::Url& url) {
  const std::string href = url.href();
  auto again = tallywren::parse_url(href);
  if (!again || again->href() != href) {
    std::fprintf(stderr, "serialisation does not round-trip: %s -> %s\n", href.c_str(),
                 again ? again->href().c_str() : again.error().message.c_str());
    std::abort();
  }
  (void)url.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Parsed once for every input; it carries user, password, port, path, query and fragment, so a
  // relative input can resolve against each of those parts.
  static const tallywren::Url base = tallywren::parse_url("https://user:pw@app.tallywren.com:8443/a/b/c?q#f").value();
  if (auto url = tallywren::parse_url(input)) check_round_trip(*url);
  if (auto url = tallywren::parse_url(input, &base)) check_round_trip(*url);
  return 0;
}
