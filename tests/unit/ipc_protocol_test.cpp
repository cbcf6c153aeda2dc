// The shell's answers on both roads of a page call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/ipc_protocol.h"

namespace {

using twine::AnswerKind;
using twine::CallAnswer;
using twine::SchemeRequest;
using twine::SchemeResponse;
using twine::PageCall;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

SchemeRequest post(std::string uri, std::map<std::string, std::string> extra = {}, std::string body = R"({"a":1})") {
  std::map<std::string, std::string> headers = {{"content-type", "application/json"},
                                                {"twine-callback", "11"},
                                                {"twine-error", "22"},
                                                {"twine-invoke-key", "K3y"},
                                                {"origin", "https://app.tallywren.com"}};
  for (auto& [name, value] : extra) {
    if (value == "<none>") {
      headers.erase(name);
    } else {
      headers[name] = value;
    }
  }
  return SchemeRequest{"POST", std::move(uri), {headers.begin(), headers.end()}, bytes(body)};
}

void expect_cors(const SchemeResponse& r) {
  EXPECT_EQ(twine::response_header(r, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(twine::response_header(r, "Access-Control-Expose-Headers"), "Twine-Response");
}

TEST(IpcProtocol, AnswersOptionsOtherMethodsAndAGoneWebView) {
  int dispatched = 0;
  auto dispatch = [&](PageCall) -> std::optional<CallAnswer> {
    ++dispatched;
    return CallAnswer::json(true, "null");
  };
  struct Case {
    SchemeResponse response;
    int status;
    std::optional<std::string> content_type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {*twine::answer_ipc_request({"OPTIONS", "ipc://localhost/x", {}, {}}, dispatch), 200, std::nullopt, ""},
      {*twine::answer_ipc_request({"GET", "ipc://localhost/x", {}, {}}, dispatch), 405, "text/plain",
       "only POST and OPTIONS are allowed"},
      {*twine::answer_ipc_request({"post", "ipc://localhost/x", {}, {}}, dispatch), 405, "text/plain",
       "only POST and OPTIONS are allowed"},
      {twine::webview_gone_response(), 500, "text/plain", "failed to acquire webview reference"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(twine::response_header(c.response, "Content-Type"), c.content_type);
    EXPECT_EQ(text(c.response.body), c.body);
    expect_cors(c.response);
  }
  EXPECT_EQ(twine::response_header(cases[0].response, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(dispatched, 0);
}

TEST(IpcProtocol, PostBecomesOnePageCallWithEverythingTheRequestCarried) {
  std::optional<PageCall> seen;
  auto dispatch = [&](PageCall call) -> std::optional<CallAnswer> {
    seen = std::move(call);
    return CallAnswer::json(true, "{}");
  };
  SchemeRequest request = post("ipc://localhost/plugin%3Awindow%7Cstart_dragging", {{"X-Extra", "yes"}});
  ASSERT_TRUE(twine::answer_ipc_request(std::move(request), dispatch).has_value());
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->road, twine::CallRoad::CustomProtocol);
  EXPECT_EQ(seen->command, "plugin:window|start_dragging");
  EXPECT_EQ(seen->key, "K3y");
  EXPECT_EQ(seen->callback_id, "11");
  EXPECT_EQ(seen->error_id, "22");
  EXPECT_EQ(seen->page_address, "https://app.tallywren.com");
  EXPECT_EQ(seen->content_type, "application/json");
  EXPECT_EQ(text(seen->body), R"({"a":1})");
  EXPECT_EQ(seen->headers.at("x-extra"), "yes");  // names arrive in lower case whatever was sent

  // The Windows form of the address, a query and a fragment, and raw bytes.
  const std::vector<std::pair<SchemeRequest, std::string>> commands = {
      {post("http://ipc.localhost/plugin%3Aevent%7Clisten?x=1#f"), "plugin:event|listen"},
      {post("ipc://localhost/"), ""},
      {post("ipc://localhost"), ""},
      {post("ipc://localhost/a%2Fb%25c+d"), "a/b%c+d"},
  };
  for (const auto& [req, command] : commands) {
    seen.reset();
    ASSERT_TRUE(twine::answer_ipc_request(req, dispatch).has_value()) << req.uri;
    EXPECT_EQ(seen->command, command) << req.uri;
  }
  const std::string raw("\x00\xff{", 3);
  ASSERT_TRUE(twine::answer_ipc_request(post("ipc://localhost/c", {{"content-type", "application/octet-stream"}}, raw),
                                        dispatch));
  EXPECT_EQ(seen->content_type, "application/octet-stream");
  EXPECT_EQ(text(seen->body), raw);
  // Without a key the call still reaches dispatch, which drops it as any wrong key.
  ASSERT_TRUE(twine::answer_ipc_request(post("ipc://localhost/c", {{"twine-invoke-key", "<none>"}}), dispatch));
  EXPECT_EQ(seen->key, "");
  ASSERT_TRUE(twine::answer_ipc_request(post("ipc://localhost/c", {{"origin", "<none>"}}), dispatch));
  EXPECT_FALSE(seen->page_address.has_value());
}

TEST(IpcProtocol, AnswersCarryTheStatusHeaderAndTheContentTypeOfTheirKind) {
  struct Case {
    CallAnswer answer;
    std::string status_header;
    std::string content_type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {CallAnswer::json(true, R"({"r":1})"), "ok", "application/json", R"({"r":1})"},
      {CallAnswer::error_text("Command plugin:window|start_dragging not allowed by ACL"), "error", "application/json",
       R"("Command plugin:window|start_dragging not allowed by ACL")"},
      {CallAnswer{true, AnswerKind::Text, bytes("plain")}, "ok", "text/plain", "plain"},
      {CallAnswer{false, AnswerKind::Text, bytes("failed")}, "error", "text/plain", "failed"},
      {CallAnswer{true, AnswerKind::Bytes, {1, 2, 3}}, "ok", "application/octet-stream", "\x01\x02\x03"},
  };
  for (const auto& c : cases) {
    auto r = twine::answer_ipc_request(post("ipc://localhost/c"), [&](PageCall) { return std::optional(c.answer); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(twine::response_header(*r, "Twine-Response"), c.status_header);
    EXPECT_EQ(twine::response_header(*r, "Content-Type"), c.content_type);
    EXPECT_EQ(text(r->body), c.body);
    expect_cors(*r);
  }
}

TEST(IpcProtocol, DroppedCallGetsNoAnswer) {
  auto r = twine::answer_ipc_request(post("ipc://localhost/c"), [](PageCall) { return std::optional<CallAnswer>(); });
  EXPECT_FALSE(r.has_value());
}

TEST(IpcProtocol, MalformedPostGetsAClearErrorAnswerAndNeverReachesDispatch) {
  const std::vector<std::pair<SchemeRequest, std::string>> cases = {
      {post("ipc://localhost/c", {{"twine-callback", "<none>"}}), "missing header Twine-Callback"},
      {post("ipc://localhost/c", {{"twine-error", "<none>"}}), "missing header Twine-Error"},
      {post("ipc://localhost/c", {{"twine-callback", "1);alert(1"}}), "invalid header Twine-Callback: not a callback id"},
      {post("ipc://localhost/c", {{"twine-error", "-1"}}), "invalid header Twine-Error: not a callback id"},
      {post("ipc://localhost/c", {{"twine-error", "9007199254740992"}}), "invalid header Twine-Error: not a callback id"},
      {post("ipc://localhost/c", {{"content-type", "<none>"}}), "missing header Content-Type"},
      {post("ipc://localhost/c", {}, "{not json"), "the body is not valid JSON"},
      {post("ipc://localhost/c", {{"content-type", "Application/JSON; charset=utf-8"}}, ""), "the body is not valid JSON"},
      {post("ipc://localhost/bad%zz"), "the request address does not name a command"},
      {post("ipc://localhost/bad%4"), "the request address does not name a command"},
      {post("no-scheme"), "the request address does not name a command"},
  };
  for (const auto& [request, message] : cases) {
    bool reached = false;
    auto r = twine::answer_ipc_request(request, [&](PageCall) {
      reached = true;
      return std::optional(CallAnswer::json(true, "null"));
    });
    ASSERT_TRUE(r.has_value()) << message;
    EXPECT_FALSE(reached) << message;
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(twine::response_header(*r, "Twine-Response"), "error");
    EXPECT_EQ(twine::response_header(*r, "Content-Type"), "text/plain");
    EXPECT_EQ(text(r->body), message);
    expect_cors(*r);
  }
}

TEST(MessageRoad, ParsesTheBridgesMessageIntoAPageCall) {
  auto call = twine::parse_message_call(
      R"({"cmd":"plugin:app|version","callback":11,"error":22,)"
      R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},)"
      R"("payload":{"n":[1,2]},"__TWINE_INVOKE_KEY__":"K3y"})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->road, twine::CallRoad::Message);
  EXPECT_EQ(call->command, "plugin:app|version");
  EXPECT_EQ(call->callback_id, "11");
  EXPECT_EQ(call->error_id, "22");
  EXPECT_EQ(call->key, "K3y");
  EXPECT_EQ(call->content_type, "application/json");
  EXPECT_EQ(text(call->body), R"({"n":[1,2]})");
  EXPECT_EQ(call->headers.at("x-a"), "b");

  auto bare = twine::parse_message_call(R"({"cmd":"c","callback":1,"error":2,"options":{"headers":[["K","v"]]}})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->key, "");
  EXPECT_EQ(text(bare->body), "null");
  EXPECT_EQ(bare->headers.at("k"), "v");
}

TEST(MessageRoad, RejectsMalformedMessages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "the message is not a JSON object"},
      {"[1]", "the message is not a JSON object"},
      {R"({"callback":1,"error":2})", "the message has no cmd text"},
      {R"({"cmd":7,"callback":1,"error":2})", "the message has no cmd text"},
      {R"({"cmd":"c","callback":"1","error":2})", "the message has no valid callback id"},
      {R"({"cmd":"c","callback":1.5,"error":2})", "the message has no valid callback id"},
      {R"({"cmd":"c","callback":1,"error":-2})", "the message has no valid error id"},
      {R"({"cmd":"c","callback":1,"error":9007199254740992})", "the message has no valid error id"},
      {R"({"cmd":"c","callback":1,"error":2,"__TWINE_INVOKE_KEY__":5})", "the message's key is not a text"},
      {R"({"cmd":"c","callback":1,"error":2,"options":"x"})", "the message's options are not an object"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"headers":{"a":1}}})",
       "options.headers must give a text for each header name"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"headers":[["a"]]}})",
       "options.headers must give a text for each header name"},
  };
  for (const auto& [json, message] : cases) {
    auto call = twine::parse_message_call(json);
    ASSERT_FALSE(call) << json;
    EXPECT_EQ(call.error(), message) << json;
  }
}

TEST(MessageRoad, AnswerScriptHandsTheIdAndValueToTheRunnerWithLongJsonAsALiteral) {
  const std::string runner = "window.__TWINE_INTERNALS__.runCallback(";
  // 10,240 bytes exactly stays plain; one more byte and an array or object is wrapped.
  const std::string at_limit = "[\"" + std::string(10240 - 4, 'a') + "\"]";
  const std::string over_limit = "[\"" + std::string(10240 - 3, 'a') + "\"]";
  const std::string long_string = "\"" + std::string(10240, 'b') + "\"";
  ASSERT_EQ(at_limit.size(), 10240u);
  struct Case {
    CallAnswer answer;
    std::string script;
  };
  const std::vector<Case> cases = {
      {CallAnswer::json(true, R"({"a":1})"), runner + R"(11, {"a":1}))"},
      {CallAnswer::error_text("Command c not allowed by ACL"), runner + R"(22, "Command c not allowed by ACL"))"},
      {CallAnswer{true, AnswerKind::Text, bytes("it's\n")}, runner + R"(11, "it's\n"))"},
      {CallAnswer{true, AnswerKind::Bytes, {0, 255}}, runner + "11, [0,255])"},
      {CallAnswer::json(true, at_limit), runner + "11, " + at_limit + ")"},
      {CallAnswer::json(true, over_limit), runner + "11, JSON.parse('" + over_limit + "'))"},
      {CallAnswer::json(true, long_string), runner + "11, " + long_string + ")"},
      {CallAnswer::json(true, "alert(1)"), runner + R"(22, "the shell's answer was not valid JSON"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(twine::render_answer_script(c.answer, "11", "22"), c.script) << c.script.substr(0, 80);
  }
  // An id that is not a number is never written into the script.
  EXPECT_EQ(twine::render_answer_script(CallAnswer::json(true, "1"), "1);alert(2", "22"), runner + "null, 1)");
}

}  // namespace
