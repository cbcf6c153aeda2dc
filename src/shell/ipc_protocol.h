#pragma once
// The shell's side of both roads a page call takes, free of any toolkit: the answers of the
// "ipc" protocol and the message channel's call and answer script.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/backend.h"
#include "shell/page_call.h"

namespace twine {

inline constexpr std::string_view kIpcProtocol = "ipc";
inline constexpr std::size_t kAnswerLiteralThreshold = 10240;

// The value of a header of an answer, by case-insensitive name.
std::optional<std::string> response_header(const SchemeResponse& response, std::string_view name);

// Page-call dispatch: the answer, or none when the call is to be dropped unanswered.
using CallDispatch = std::function<std::optional<CallAnswer>(PageCall)>;

// Answers OPTIONS, POST (through `dispatch`) and every other method. A POST without its
// callback ids, with an undecodable command or with a body that is not what its content
// type says gets a 400 error answer. A missing key is passed on as an empty one, so that
// dispatch drops the call as it does any wrong key. None when dispatch dropped the call.
std::optional<SchemeResponse> answer_ipc_request(SchemeRequest request, const CallDispatch& dispatch);

// The answer for a request whose web view no longer exists.
SchemeResponse webview_gone_response();

// A call posted on the message channel, as the bridge sends it. The payload becomes the
// JSON body; a missing key field gives an empty key.
tallywren::Result<PageCall, std::string> parse_message_call(std::string_view posted_json);

// The script that hands an answer to the page's callback runner: the callback id for a
// result, the error id otherwise. A long object or array travels as a JSON.parse literal.
std::string render_answer_script(const CallAnswer& answer, std::string_view callback_id, std::string_view error_id);

// A callback id as pages send it: a non-negative integer that a page's number holds exactly.
std::optional<std::uint64_t> parse_callback_id(std::string_view text);

}  // namespace twine
