// The protocol road: the request, its key, dispatch and the answer. Input: "METHOD URI" on the first line, "Name:
// value" header lines, an empty line, then the body.
#include <cstdint>
#include <string_view>

#include "page_shell.h"

namespace {

std::string_view next_line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  twine::SchemeRequest request;
  std::string_view first = next_line(rest);
  std::size_t space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  if (space != std::string_view::npos) request.uri = std::string(first.substr(space + 1));
  while (!rest.empty()) {
    std::string_view line = next_line(rest);
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body.assign(rest.begin(), rest.end());

  twine::HeldProtocolRequest held(request);
  auto response = twine::answer_ipc_request(held, twfuzz::page_shell().handler());
  (void)response;
  return 0;
}
