// The window-definition reader over any text.
#include <cstdint>
#include <string_view>

#include "app_context/window_definition_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Nothing in the result is checked, so an input fails only if reading it crashes.
  auto definition =
      tallywren::parse_window_definition_text(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)definition;
  return 0;
}
