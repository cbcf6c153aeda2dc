// URL Pattern: the first line is the pattern, the rest an address to match it against.
#include <cstdint>
#include <string_view>

#include "base/url/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  auto pattern = tallywren::UrlPattern::compile(input.substr(0, split));
  if (!pattern || split == std::string_view::npos) return 0;
  if (auto address = tallywren::parse_url(input.substr(split + 1))) {
    bool tested = pattern->test(*address);
    bool executed = pattern->exec(tallywren::UrlComponents::of(*address)).has_value();
    if (tested != executed) __builtin_trap();
  }
  return 0;
}
