#pragma once
// The shell's side of both roads a page call takes, free of any toolkit: the answers of the
// "ipc" protocol and the message channel's call and answer script.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/result.h"
#include "shell/page_call.h"

namespace twine {

inline constexpr std::string_view kIpcProtocol = "ipc";
inline constexpr std::size_t kAnswerLiteralThreshold = 10240;

struct IpcRequest {
  std::string method;
  std::string uri;                             // e.g. ipc://localhost/plugin%3Awindow%7Cstart_dragging
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
};

struct IpcResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent, Content-Type among them
  std::vector<std::uint8_t> body;

  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

// Page-call dispatch: the answer, or none when the call is to be dropped unanswered.
using CallDispatch = std::function<std::optional<CallAnswer>(PageCall)>;

// Answers OPTIONS, POST (through `dispatch`) and every other method. A POST without its
// callback ids, with an undecodable command or with a body that is not what its content
// type says gets a 400 error answer. A missing key is passed on as an empty one, so that
// dispatch drops the call as it does any wrong key. None when dispatch dropped the call.
std::optional<IpcResponse> answer_ipc_request(IpcRequest request, const CallDispatch& dispatch);

// The answer for a request whose web view no longer exists.
IpcResponse webview_gone_response();

// A call posted on the message channel, as the bridge sends it. The payload becomes the
// JSON body; a missing key field gives an empty key.
tallywren::Result<PageCall, std::string> parse_message_call(std::string_view posted_json);

// The script that hands an answer to the page's callback runner: the callback id for a
// result, the error id otherwise. A long object or array travels as a JSON.parse literal.
std::string render_answer_script(const CallAnswer& answer, std::string_view callback_id, std::string_view error_id);

// A callback id as pages send it: a non-negative integer that a page's number holds exactly.
std::optional<std::uint64_t> parse_callback_id(std::string_view text);

}  // namespace twine
