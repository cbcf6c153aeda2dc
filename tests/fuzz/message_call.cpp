// The message road: a posted text, parsed, dispatched, and its answer script written.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "page_shell.h"
#include "shell/ipc_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto call = twine::parse_message_call(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!call) return 0;
  call->page_address = std::string(twfuzz::kFrontEnd);
  call->window_label = "main";
  call->webview_label = "main";
  twfuzz::PageShell& shell = twfuzz::page_shell();
  std::optional<twine::CallAnswer> answer = twine::dispatch_page_message(*call, shell.env());
  if (!answer) return 0;
  std::string script = twine::render_answer_script(*answer, call->callback_id, call->error_id);
  if (!script.starts_with("window.__TWINE_INTERNALS__.runCallback(") || !script.ends_with(")")) std::abort();
  return 0;
}
