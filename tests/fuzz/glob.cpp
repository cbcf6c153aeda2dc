// Label globs: the first line is the pattern, the rest a label.
#include <cstdint>
#include <string_view>

#include "base/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  auto glob = tallywren::Glob::compile(input.substr(0, split));
  if (glob && split != std::string_view::npos) (void)glob->matches(input.substr(split + 1));
  return 0;
}
