// The message road: a posted text, its key, dispatch, and the answer script.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "page_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // In place, as the engine hands it over.
  const twine::PageMessage posted{.text = std::string_view(reinterpret_cast<const char*>(data), size),
                                  .page_address = [] { return std::string(twfuzz::kFrontEnd); }};
  auto script = twine::answer_page_message(posted, twfuzz::page_shell().handler());
  if (script && (!script->starts_with("window.__TWINE_INTERNALS__.runCallback(") || !script->ends_with(")"))) {
    std::abort();
  }
  return 0;
}
