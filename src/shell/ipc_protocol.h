#pragma once
// The shell's side of both roads a page call takes, free of any toolkit: the answers of the
// "ipc" protocol and the message channel's call and answer script.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/admission.h"
#include "shell/backend.h"
#include "shell/page_call.h"
#include "shell/window_record.h"

namespace twine {

inline constexpr std::string_view kIpcProtocol = "ipc";
inline constexpr std::size_t kAnswerLiteralThreshold = 10240;

// The value of a header of an answer, by case-insensitive name.
std::optional<std::string> response_header(const SchemeResponse& response, std::string_view name);

// The most a call may carry, by either road; a bigger one is refused with its text.
inline constexpr std::size_t kMaxCallBytes = std::size_t{64} << 20;

// The shell's side of a call from one window, in the order both roads use it: the key first,
// then the rest of the call, then dispatch.
struct CallHandler {
  std::string_view run_key;
  DropLog& drops;
  const WindowRecord* window = nullptr;  // none when the calling web view is gone
  std::function<std::optional<CallAnswer>(const WindowRecord&, AdmittedCall)> dispatch;
};

// Answers OPTIONS and every method other than POST alike for every caller (a web view that is
// gone gets the shell's answer for that). Of a POST only the key header is read until the key
// is this run's: without it there is no answer at all. With it, a request from a web view that
// is gone gets the shell's answer for that, and a POST
// without its callback ids, with an undecodable command or with a body that is not what its
// content type says (or bigger than the bound) gets a 400 error answer. None when the call is
// dropped.
std::optional<SchemeResponse> answer_ipc_request(ProtocolRequest& request, const CallHandler& handler);

// The answer for a request whose web view no longer exists.
SchemeResponse webview_gone_response();

// A message posted on the message channel, as the bridge sends it: the script that answers
// it in the page, or none when it is dropped. The text is scanned in place; nothing of it is
// copied or decoded before the key field proved to be this run's key, and the payload is
// passed on as the very bytes that were posted.
std::optional<std::string> answer_page_message(const PageMessage& message, const CallHandler& handler);

// The script that hands an answer to the page's callback runner: the callback id for a
// result, the error id otherwise. A long object or array travels as a JSON.parse literal.
// A JSON answer that is not one complete JSON text is never written into the page.
std::string render_answer_script(const CallAnswer& answer, std::string_view callback_id, std::string_view error_id);

// A callback id as pages send it: a non-negative integer that a page's number holds exactly.
std::optional<std::uint64_t> parse_callback_id(std::string_view text);

}  // namespace twine
