// The message road: a posted text, its key, dispatch, and the answer script.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "page_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string posted(reinterpret_cast<const char*>(data), size);
  auto script =
      twine::answer_page_message(std::move(posted), std::string(twfuzz::kFrontEnd), twfuzz::page_shell().handler());
  if (script && (!script->starts_with("window.__TWINE_INTERNALS__.runCallback(") || !script->ends_with(")"))) {
    std::abort();
  }
  return 0;
}
