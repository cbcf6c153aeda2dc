#pragma once
// The shell's side of both roads a page call takes, free of any toolkit: the answers of the
// "ipc" protocol and the message channel's call and answer script.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/result.h"
#include "shell/backend.h"
#include "shell/page_call.h"

namespace twine {

inline constexpr std::string_view kIpcProtocol = "ipc";
inline constexpr std::size_t kAnswerLiteralThreshold = 10240;

// The value of a header of an answer, by case-insensitive name.
std::optional<std::string> response_header(const SchemeResponse& response, std::string_view name);

// Page-call dispatch: the answer, or none when the call is to be dropped unanswered.
using CallDispatch = std::function<std::optional<CallAnswer>(PageCall)>;

// The shell's side of a call, in the order both roads use it: the key first, then dispatch.
struct CallHandler {
  // True for this run's key; otherwise it writes the one drop line itself.
  std::function<bool(std::string_view key)> admit;
  CallDispatch dispatch;
  std::function<void(std::string_view)> write_error_line;  // for messages that are no call at all
};

// Answers OPTIONS and every method other than POST alike for every caller. A POST is read
// only as far as its key header until `admit` took the key: without this run's key there
// is no answer at all. With it, a POST without its callback ids, with an undecodable
// command or with a body that is not what its content type says gets a 400 error answer.
// None when the call is dropped.
std::optional<SchemeResponse> answer_ipc_request(SchemeRequest request, const CallHandler& handler);

// The answer for a request whose web view no longer exists.
SchemeResponse webview_gone_response();

// A message posted on the message channel, as the bridge sends it: the script that answers
// it in the page, or none when it is dropped. Only the key field is read before `admit`
// took the key; the payload is passed on as the very bytes that were posted.
std::optional<std::string> answer_page_message(std::string posted, std::optional<std::string> page_address,
                                               const CallHandler& handler);

// The script that hands an answer to the page's callback runner: the callback id for a
// result, the error id otherwise. A long object or array travels as a JSON.parse literal.
// A JSON answer that is not one complete JSON text is never written into the page.
std::string render_answer_script(const CallAnswer& answer, std::string_view callback_id, std::string_view error_id);

// A callback id as pages send it: a non-negative integer that a page's number holds exactly.
std::optional<std::uint64_t> parse_callback_id(std::string_view text);

}  // namespace twine
