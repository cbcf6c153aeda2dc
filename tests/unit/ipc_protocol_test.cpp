// The shell's answers on both roads of a page call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/ipc_protocol.h"

namespace {

using twine::AnswerKind;
using twine::CallAnswer;
using twine::PageCall;
using twine::SchemeRequest;
using twine::SchemeResponse;

// Request and answer bodies are byte vectors. This helper and text below convert in both
// directions so that bodies can be compared as strings.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

SchemeRequest post(std::string uri, std::map<std::string, std::string> extra = {}, std::string body = R"({"a":1})") {
  std::map<std::string, std::string> headers = {{"content-type", "application/json"},
                                                {"twine-callback", "11"},
                                                {"twine-error", "22"},
                                                {"twine-invoke-key", "K3y"},
                                                {"origin", "https://app.tallywren.com"}};
  // Overrides are applied after the defaults, so a test can replace any default header, not just
  // add new ones.
  for (auto& [name, value] : extra) {
    if (value == "<none>") {
      headers.erase(name);
    } else {
      headers[name] = value;
    }
  }
  // The request takes the headers as a list of name/value pairs built from the map, which orders
  // them by name.
  return SchemeRequest{"POST", std::move(uri), {headers.begin(), headers.end()}, bytes(body)};
}

// This is the handler's run key, and post sends exactly this value. Cases elsewhere send "k3y" to
// show that the comparison is case-sensitive.
constexpr std::string_view kKey = "K3y";

// This is the single line the drop log must receive for a POST or message whose key does not
// match, quoting the key that was sent.
std::string dropped(std::string_view key) {
  return "page call dropped: the call key \"" + std::string(key) + "\" is not this run's key";
}

// The shell's side as the roads see it for one window; the lines they cause are kept.
struct Handler {
  // Every line the shell writes through drops is collected here, so tests can assert that exactly
  // one line, or none, was written.
  std::vector<std::string> lines;
  // The logging lambda captures this, so a Handler must stay at one address. post_message keeps it
  // inside a heap-allocated Posted for that reason.
  twine::DropLog drops{[this](std::string_view line) { lines.emplace_back(line); }};
  twine::WindowRecord window;
  // When this is true, get() hands the shell a null window, which is the case of a web view that
  // no longer exists.
  bool window_gone = false;
  // By default every call is answered with JSON null. An empty optional from dispatch means the
  // shell drops the call and sends no answer.
  std::function<std::optional<CallAnswer>(PageCall)> dispatch = [](PageCall) {
    return std::optional(CallAnswer::json(true, "null"));
  };
  // The CallHandler is rebuilt on each call, so a change to window_gone or dispatch after
  // construction is seen by the next request. The wrapper unpacks AdmittedCall, so test
  // dispatchers receive only the PageCall.
  twine::CallHandler get() {
    return twine::CallHandler{
        .run_key = kKey,
        .drops = drops,
        .window = window_gone ? nullptr : &window,
        .dispatch = [this](const twine::WindowRecord&,
                           twine::AdmittedCall call) { return dispatch(std::move(call.call)); },
    };
  }
};

// Runs one request through the custom-protocol road with a fresh Handler. The window is present
// and the key is kKey. It returns the shell's response, or nullopt when the shell gives none.
std::optional<SchemeResponse> answer(const SchemeRequest& request,
                                     std::function<std::optional<CallAnswer>(PageCall)> dispatch) {
  Handler h;
  h.dispatch = std::move(dispatch);
  // HeldProtocolRequest serves the method, headers, address and body from the given SchemeRequest
  // through the shell's ProtocolRequest interface.
  twine::HeldProtocolRequest held(request);
  return twine::answer_ipc_request(held, h.get());
}

// Every response, whether a success, a refusal or an error, must let any origin read it and must
// expose Twine-Response to the page's script.
void expect_cors(const SchemeResponse& r) {
  EXPECT_EQ(twine::response_header(r, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(twine::response_header(r, "Access-Control-Expose-Headers"), "Twine-Response");
}

// A request that is not a POST never reaches dispatch. OPTIONS gets an empty 200 with no content
// type, and any other method gets a 405 text answer. The "post" case shows that the method
// comparison is case-sensitive. These requests carry no key, yet they are still answered.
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
      {*answer({"OPTIONS", "ipc://localhost/x", {}, {}}, dispatch), 200, std::nullopt, ""},
      {*answer({"GET", "ipc://localhost/x", {}, {}}, dispatch), 405, "text/plain", "only POST and OPTIONS are allowed"},
      {*answer({"post", "ipc://localhost/x", {}, {}}, dispatch), 405, "text/plain",
       "only POST and OPTIONS are allowed"},
      {twine::webview_gone_response(), 500, "text/plain", "failed to acquire webview reference"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(twine::response_header(c.response, "Content-Type"), c.content_type);
    EXPECT_EQ(text(c.response.body), c.body);
    expect_cors(c.response);
  }
  // The preflight answer also allows any request header, so the page can send its custom Twine
  // headers.
  EXPECT_EQ(twine::response_header(cases[0].response, "Access-Control-Allow-Headers"), "*");
  // The counter must still be zero, showing that none of the four answers came from dispatch.
  EXPECT_EQ(dispatched, 0);
}

// The address path is percent-decoded into the command, so %3A becomes ':' and %7C becomes '|'.
// The ids are passed on as the text of their headers, and the origin becomes page_address. Every
// header is forwarded with its name lower-cased.
TEST(IpcProtocol, PostBecomesOnePageCallWithEverythingTheRequestCarried) {
  std::optional<PageCall> seen;
  auto dispatch = [&](PageCall call) -> std::optional<CallAnswer> {
    seen = std::move(call);
    return CallAnswer::json(true, "{}");
  };
  SchemeRequest request = post("ipc://localhost/plugin%3Awindow%7Cstart_dragging", {{"X-Extra", "yes"}});
  ASSERT_TRUE(answer(std::move(request), dispatch).has_value());
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->road, twine::CallRoad::CustomProtocol);
  EXPECT_EQ(seen->command, "plugin:window|start_dragging");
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
  // seen is cleared for each case so that the previous call cannot satisfy the check. Scheme and
  // host are dropped in either address form, and the query and fragment are cut off. An empty path
  // gives an empty command. Decoding happens once: %2F gives '/', %25 gives '%', and '+' stays as
  // it is.
  for (const auto& [req, command] : commands) {
    seen.reset();
    ASSERT_TRUE(answer(req, dispatch).has_value()) << req.uri;
    EXPECT_EQ(seen->command, command) << req.uri;
  }
  // These three raw bytes, one of them zero, are sent as application/octet-stream. They are not
  // checked as JSON and arrive byte for byte.
  const std::string raw("\x00\xff{", 3);
  ASSERT_TRUE(answer(post("ipc://localhost/c", {{"content-type", "application/octet-stream"}}, raw), dispatch));
  EXPECT_EQ(seen->content_type, "application/octet-stream");
  EXPECT_EQ(text(seen->body), raw);
  // When no origin header is sent, page_address is empty rather than an empty string.
  ASSERT_TRUE(answer(post("ipc://localhost/c", {{"origin", "<none>"}}), dispatch));
  EXPECT_FALSE(seen->page_address.has_value());
}

// Every call that is answered gets HTTP 200. Twine-Response carries ok or error, and Content-Type
// follows the answer kind: application/json for Json, text/plain for Text, and
// application/octet-stream for Bytes. error_text builds an error answer whose body is the message
// quoted as a JSON string.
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
    // The lambda ignores the call and returns the case's answer, so each row tests only how the
    // shell renders one answer.
    auto r = answer(post("ipc://localhost/c"), [&](PageCall) { return std::optional(c.answer); });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(twine::response_header(*r, "Twine-Response"), c.status_header);
    EXPECT_EQ(twine::response_header(*r, "Content-Type"), c.content_type);
    EXPECT_EQ(text(r->body), c.body);
    expect_cors(*r);
  }
}

// When dispatch returns an empty optional, answer_ipc_request returns no response at all, not even
// an error response.
TEST(IpcProtocol, DroppedCallGetsNoAnswer) {
  auto r = answer(post("ipc://localhost/c"), [](PageCall) { return std::optional<CallAnswer>(); });
  EXPECT_FALSE(r.has_value());
}

// Each case carries the key and breaks one part of an otherwise good request. Ids must be
// non-negative integers: "-1", 9007199254740992 (2^53) and text with punctuation are refused. A
// JSON body must parse in full, without trailing bytes or a raw NUL inside a string. It may nest
// at most 128 levels, so 129 brackets is one too many.
TEST(IpcProtocol, MalformedPostGetsAClearErrorAnswerAndNeverReachesDispatch) {
  const std::vector<std::pair<SchemeRequest, std::string>> cases = {
      {post("ipc://localhost/c", {{"twine-callback", "<none>"}}), "missing header Twine-Callback"},
      {post("ipc://localhost/c", {{"twine-error", "<none>"}}), "missing header Twine-Error"},
      {post("ipc://localhost/c", {{"twine-callback", "1);alert(1"}}),
       "invalid header Twine-Callback: not a callback id"},
      {post("ipc://localhost/c", {{"twine-error", "-1"}}), "invalid header Twine-Error: not a callback id"},
      {post("ipc://localhost/c", {{"twine-error", "9007199254740992"}}),
       "invalid header Twine-Error: not a callback id"},
      {post("ipc://localhost/c", {{"content-type", "<none>"}}), "missing header Content-Type"},
      {post("ipc://localhost/c", {}, "{not json"), "the body is not valid JSON"},
      {post("ipc://localhost/c", {}, std::string("{}\0\xff", 4)), "the body is not valid JSON"},
      {post("ipc://localhost/c", {}, std::string("{\"a\":\"\0\"}", 8)), "the body is not valid JSON"},
      {post("ipc://localhost/c", {}, "{\"a\":1} x"), "the body is not valid JSON"},
      {post("ipc://localhost/c", {}, std::string(129, '[') + std::string(129, ']')),
       "the body is nested more than 128 levels deep"},
      {post("ipc://localhost/c", {}, std::string(100000, '[') + std::string(100000, ']')),
       "the body is nested more than 128 levels deep"},
      {post("ipc://localhost/c", {{"content-type", "Application/JSON; charset=utf-8"}}, ""),
       "the body is not valid JSON"},
      {post("ipc://localhost/bad%zz"), "the request address does not name a command"},
      {post("ipc://localhost/bad%4"), "the request address does not name a command"},
      {post("no-scheme"), "the request address does not name a command"},
  };
  // The content-type case shows that JSON checks apply even to "Application/JSON; charset=utf-8",
  // and that an empty body is not valid JSON. A bad escape such as %zz or a cut-off %4, or an
  // address with no scheme, names no command.
  for (const auto& [request, message] : cases) {
    bool reached = false;
    auto r = answer(request, [&](PageCall) {
      reached = true;
      return std::optional(CallAnswer::json(true, "null"));
    });
    // A malformed call is still answered, with 400 and a plain-text reason. The reached flag
    // proves that the refusal happens before dispatch.
    ASSERT_TRUE(r.has_value()) << message;
    EXPECT_FALSE(reached) << message;
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(twine::response_header(*r, "Twine-Response"), "error");
    EXPECT_EQ(twine::response_header(*r, "Content-Type"), "text/plain");
    EXPECT_EQ(text(r->body), message);
    expect_cors(*r);
  }
}

// For a POST the key is checked before anything else. A missing, wrong or differently cased key
// gives no response and exactly one dropped line. This holds whether or not the window still
// exists.
TEST(IpcProtocol, APostWithoutThisRunsKeyGetsNoAnswerWhateverElseIsWrongWithIt) {
  // Only the key header is read: a request that would be a 400 with the key is not even looked at.
  const std::vector<std::pair<std::string, SchemeRequest>> cases = {
      {"", post("ipc://localhost/c", {{"twine-invoke-key", "<none>"}})},
      {"wrong", post("ipc://localhost/c", {{"twine-invoke-key", "wrong"}})},
      {"", post("ipc://localhost/bad%zz", {{"twine-invoke-key", "<none>"}})},
      {"", post("ipc://localhost/c", {{"twine-invoke-key", "<none>"}, {"twine-callback", "<none>"}})},
      {"", post("ipc://localhost/c", {{"twine-invoke-key", "<none>"}, {"content-type", "<none>"}})},
      {"", post("ipc://localhost/c", {{"twine-invoke-key", "<none>"}}, "{not json")},
      {"wrong", post("ipc://localhost/c", {{"twine-invoke-key", "wrong"}}, std::string("{}\0\xff", 4))},
      {"", post("ipc://localhost/c", {{"twine-invoke-key", "<none>"}},
                "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}")},
      {"k3y", post("ipc://localhost/c", {{"twine-invoke-key", "k3y"}})},
  };
  for (const auto& [key, request] : cases) {
    for (bool gone : {false, true}) {
      // From a web view that is gone too: no answer, not even the one for a gone web view.
      Handler h;
      // With gone true, the window is null, yet the key failure still decides the outcome and no
      // 500 is sent.
      h.window_gone = gone;
      bool reached = false;
      h.dispatch = [&](PageCall) {
        reached = true;
        return std::optional(CallAnswer::json(true, "null"));
      };
      twine::HeldProtocolRequest held(request);
      EXPECT_FALSE(twine::answer_ipc_request(held, h.get()).has_value()) << request.uri;
      EXPECT_FALSE(reached);
      // The line quotes the key as it was sent; when the header is absent, it shows an empty key.
      EXPECT_EQ(h.lines, std::vector<std::string>{dropped(key)});
    }
  }
  // The header's name in any case, and of a repeated one the last.
  Handler h;
  // The key header is removed and then sent twice, under different cases of its name. The later
  // value, which matches, is the one used, so the call is admitted and nothing is logged. If the
  // first value counted, the call would be dropped.
  SchemeRequest upper = post("ipc://localhost/c", {{"twine-invoke-key", "<none>"}});
  upper.headers.emplace_back("Twine-Invoke-Key", "wrong");
  upper.headers.emplace_back("TWINE-INVOKE-KEY", std::string(kKey));
  twine::HeldProtocolRequest held(upper);
  EXPECT_TRUE(twine::answer_ipc_request(held, h.get()).has_value());
  EXPECT_TRUE(h.lines.empty());
}

// A request that notes which of its parts the shell asked for, in order.
class NotingRequest final : public twine::ProtocolRequest {
 public:
  // body_size lets a test report a body larger than the bound without allocating one. body() then
  // refuses when that size exceeds the limit the shell passes.
  explicit NotingRequest(SchemeRequest request, std::size_t body_size = 0)
      : request_(std::move(request)), held_(request_), body_size_(body_size) {}
  // This records, in call order, each part the shell asked for, including the names of single
  // headers it looked up.
  std::vector<std::string> asked;
  // This keeps the limit the shell passed to its most recent body() call.
  std::size_t body_limit = 0;

  std::string_view method() override { return note("method", held_.method()); }
  std::optional<std::string_view> header(std::string_view name) override {
    asked.push_back("header " + std::string(name));
    return held_.header(name);
  }
  void for_each_header(const std::function<void(std::string_view, std::string_view)>& visit) override {
    asked.emplace_back("headers");
    held_.for_each_header(visit);
  }
  std::string_view uri() override { return note("uri", held_.uri()); }
  // Returning nullopt when the reported size exceeds the limit lets the shell see an oversize body
  // without ever receiving it.
  std::optional<std::vector<std::uint8_t>> body(std::size_t limit) override {
    asked.emplace_back("body");
    body_limit = limit;
    if (body_size_ > limit) return std::nullopt;
    return held_.body(limit);
  }

 private:
  // Records the name of the part and passes its value through unchanged.
  std::string_view note(const char* what, std::string_view value) {
    asked.emplace_back(what);
    return value;
  }
  // request_ is declared before held_, so it is initialized first and held_ is built from a
  // finished object. Swapping the two declarations would pass held_ an object that is not yet
  // constructed.
  SchemeRequest request_;
  twine::HeldProtocolRequest held_;
  std::size_t body_size_;
};

// A key mismatch costs the engine only the method and one header lookup, by lower-case name. An
// admitted call then asks for all headers, then the address, and last the body. The body is
// bounded by kMaxCallBytes, which is 64 << 20 = 67108864 bytes.
TEST(IpcProtocol, TheKeyHeaderIsAllThatIsAskedOfTheEngineBeforeTheKeyIsCompared) {
  Handler h;
  NotingRequest keyless(post("ipc://localhost/c", {{"twine-invoke-key", "wrong"}}));
  EXPECT_FALSE(twine::answer_ipc_request(keyless, h.get()).has_value());
  EXPECT_EQ(keyless.asked, (std::vector<std::string>{"method", "header twine-invoke-key"}));

  // An admitted call: the rest, and its body last and bounded.
  NotingRequest keyed(post("ipc://localhost/c"));
  ASSERT_TRUE(twine::answer_ipc_request(keyed, h.get()).has_value());
  EXPECT_EQ(keyed.asked, (std::vector<std::string>{"method", "header twine-invoke-key", "headers", "uri", "body"}));
  EXPECT_EQ(keyed.body_limit, twine::kMaxCallBytes);
  EXPECT_EQ(twine::kMaxCallBytes, 64u << 20);

  // The body is not asked for when the call is refused before it, nor from a gone web view.
  NotingRequest no_ids(post("ipc://localhost/c", {{"twine-callback", "<none>"}}));
  // A missing callback id is refused at the header stage, before the body is requested.
  EXPECT_EQ(twine::answer_ipc_request(no_ids, h.get())->status, 400);
  EXPECT_EQ(std::count(no_ids.asked.begin(), no_ids.asked.end(), "body"), 0);
  // Setting window_gone on the existing handler works because get() reads it on every call. With a
  // good key and no window, the shell answers 500 after reading only the method and the key, logs
  // nothing, and never reads the body.
  h.window_gone = true;
  h.lines.clear();
  NotingRequest gone(post("ipc://localhost/c"));
  auto answer = twine::answer_ipc_request(gone, h.get());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(gone.asked, (std::vector<std::string>{"method", "header twine-invoke-key"}));
  EXPECT_TRUE(h.lines.empty());
}

// A body one byte over the bound is refused with 400. The message names the bound in bytes,
// 67108864, and dispatch is never reached.
TEST(IpcProtocol, ABodyOverTheBoundIsRefusedWithItsSizeAndNeverReachesDispatch) {
  Handler h;
  bool reached = false;
  h.dispatch = [&](PageCall) {
    reached = true;
    return std::optional(CallAnswer::json(true, "null"));
  };
  NotingRequest big(post("ipc://localhost/c"), twine::kMaxCallBytes + 1);
  auto r = twine::answer_ipc_request(big, h.get());
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(reached);
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(twine::response_header(*r, "Twine-Response"), "error");
  EXPECT_EQ(text(r->body), "the body is larger than 67108864 bytes");
}

TEST(IpcProtocol, ALoneSurrogateInTheBodyReadsAsReplacementCharacter) {
  std::optional<PageCall> seen;
  auto r = answer(post("ipc://localhost/c", {}, R"({"s":"\ud800","t":"\ud83d\ude00"})"), [&](PageCall call) {
    seen = std::move(call);
    return std::optional(CallAnswer::error_text("refused"));
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(text(r->body), R"("refused")");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(text(seen->body), R"({"s":"\ufffd","t":"\ud83d\ude00"})");
}

// The message road, through to the script that answers in the page.
struct Posted {
  // script holds what answer_page_message returned, and call holds the last PageCall dispatched.
  // addresses_asked counts calls to the page_address getter, so tests can check that it runs once
  // for an admitted call and never for a dropped one.
  std::optional<std::string> script;
  std::optional<PageCall> call;
  int addresses_asked = 0;
  Handler handler;
};

// Sends one message through the message road. The dispatch records the call and returns answer,
// which by default is the error "refused". The lambdas hold a raw pointer into the heap-allocated
// Posted, which stays put when the unique_ptr is returned.
std::unique_ptr<Posted> post_message(std::string message, CallAnswer answer = CallAnswer::error_text("refused")) {
  auto p = std::make_unique<Posted>();
  Posted* raw = p.get();
  p->handler.dispatch = [raw, answer](PageCall call) {
    raw->call = std::move(call);
    return std::optional(answer);
  };
  // page_address is a function, so the shell fetches the address only when it needs it.
  const twine::PageMessage posted{.text = message, .page_address = [raw] {
                                    ++raw->addresses_asked;
                                    return std::string("https://app.tallywren.com/");
                                  }};
  p->script = twine::answer_page_message(posted, p->handler.get());
  return p;
}

// Every answer script starts with this prefix, and the id and the value follow as its two
// arguments.
const std::string kRunner = "window.__TWINE_INTERNALS__.runCallback(";

// cmd, the numeric callback and error ids (turned into text), options.headers and payload make up
// the PageCall. The payload goes on as the exact bytes of its value: the spaces around it are
// dropped, while those inside it and 2.50 stay as written. The body is labelled application/json.
TEST(MessageRoad, ParsesTheBridgesMessageIntoAPageCallAndPassesThePayloadOnAsPosted) {
  auto p = post_message(R"({"cmd":"plugin:app|version","callback":11,"error":22,)"
                        R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},)"
                        R"("payload": { "n" : [1, 2.50] } ,"__TWINE_INVOKE_KEY__":"K3y"})");
  ASSERT_TRUE(p->call.has_value());
  const PageCall& call = *p->call;
  EXPECT_EQ(call.road, twine::CallRoad::Message);
  EXPECT_EQ(call.command, "plugin:app|version");
  EXPECT_EQ(call.callback_id, "11");
  EXPECT_EQ(call.error_id, "22");
  EXPECT_EQ(call.page_address, "https://app.tallywren.com/");
  EXPECT_EQ(p->addresses_asked, 1);
  EXPECT_EQ(call.content_type, "application/json");
  EXPECT_EQ(text(call.body), R"({ "n" : [1, 2.50] })");  // the very bytes, not written out again
  EXPECT_EQ(call.headers.at("x-a"), "b");
  // The default answer is an error, so the script calls the error id, 22, with the quoted message.
  EXPECT_EQ(p->script, kRunner + R"(22, "refused"))");

  auto bare = post_message(R"({"cmd":"c\u0041","callback":1,"error":2,"options":{"headers":[["K","v"]]},)"
                           R"("__TWINE_INVOKE_KEY__":"K3y"})",
                           CallAnswer::json(true, "[1]"));
  ASSERT_TRUE(bare->call.has_value());
  EXPECT_EQ(bare->call->command, "cA");
  EXPECT_EQ(text(bare->call->body), "null");
  EXPECT_EQ(bare->call->headers.at("k"), "v");
  EXPECT_EQ(bare->script, kRunner + "1, [1])");
}

// Until the key matches, only the top-level key field is read. A deep payload, wrong types in
// other fields, and a key nested inside payload are not judged. Of two key fields the last wins,
// and a key that is not text counts as empty. A key written with an escape is compared as written
// and fails. When its decoded text equals this run's key, the line shows "<this run's key>"
// instead.
TEST(MessageRoad, OnlyTheKeyIsReadBeforeItIsCompared) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // None of these gets an answer or reaches dispatch; what the key check saw is the key field alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"cmd":"x","callback":1,"error":2,"payload":)" + deep + "}", ""},
      {R"({"cmd":"x","callback":1,"error":2,"payload":)" + deep + R"(,"__TWINE_INVOKE_KEY__":"k3y"})", "k3y"},
      {R"({"cmd":7,"callback":"x","options":"x","__TWINE_INVOKE_KEY__":"wrong"})", "wrong"},
      {R"({"__TWINE_INVOKE_KEY__":"K3y","__TWINE_INVOKE_KEY__":"late"})", "late"},
      {R"({"__TWINE_INVOKE_KEY__":5})", ""},
      {R"({"payload":{"__TWINE_INVOKE_KEY__":"K3y"}})", ""},
      {R"({"cmd":"x","callback":1,"error":2,"__TWINE_INVOKE_KEY__":"\u004b3y"})", "K3y"},  // as sent, not decoded
  };
  for (const auto& [message, key] : cases) {
    auto p = post_message(message);
    EXPECT_FALSE(p->script.has_value()) << message.substr(0, 60);
    EXPECT_FALSE(p->call.has_value());
    EXPECT_EQ(p->addresses_asked, 0);
    // This mirrors how the shell keeps this run's key out of the log.
    const std::string shown = key == "K3y" ? "<this run's key>" : key;
    EXPECT_EQ(p->handler.lines, std::vector<std::string>{dropped(shown)}) << message.substr(0, 60);
  }
  // From a window that is gone: nothing to answer, with the key or without it.
  for (const char* key : {"K3y", "k3y"}) {
    auto p = std::make_unique<Posted>();
    p->handler.window_gone = true;
    const std::string message =
        R"({"cmd":"x","callback":1,"error":2,"__TWINE_INVOKE_KEY__":")" + std::string(key) + "\"}";
    EXPECT_FALSE(twine::answer_page_message({.text = message, .page_address = {}}, p->handler.get()).has_value())
        << key;
  }
}

// The prefix plus the padding comes to kMaxCallBytes - 1 bytes, and the closing two bytes bring
// the message to kMaxCallBytes + 1. The key matches and the ids are readable, so the refusal goes
// through error id 2.
TEST(MessageRoad, AMessageOverTheBoundIsRefusedThroughItsErrorCallback) {
  std::string message = R"({"cmd":"c","callback":1,"error":2,"__TWINE_INVOKE_KEY__":"K3y","payload":")";
  message.append(twine::kMaxCallBytes - message.size() - 1, 'x');
  message += "\"}";
  auto p = post_message(message);
  EXPECT_FALSE(p->call.has_value());
  EXPECT_EQ(p->script, kRunner + R"(2, "the message is larger than 67108864 bytes"))");
}

// Text that is not a JSON object is dropped with one line giving the fault and its byte offset
// from zero. No script is produced and no key check decides the outcome. The object in the third
// case is 63 bytes long, so the trailing NUL sits at byte 63. The NUL inside "c" is at byte 9, and
// 100000 open brackets end at byte 100000.
TEST(MessageRoad, TextThatIsNoCallIsDroppedWithOneLineAndNoKeyCheck) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "the message is not valid JSON (an unexpected byte at byte 0)"},
      {"[1]", "the message is not a JSON object"},
      {R"({"cmd":"c","callback":1,"error":2,"__TWINE_INVOKE_KEY__":"K3y"})"s + "\0trailing"s,
       "the message is not valid JSON (bytes after the JSON text at byte 63)"},
      {"{\"cmd\":\"c\0\",\"__TWINE_INVOKE_KEY__\":\"K3y\"}"s, "the message is not valid JSON (a NUL byte at byte 9)"},
      {std::string(100000, '['), "the message is not valid JSON (the text ends inside a value at byte 100000)"},
  };
  for (const auto& [message, line] : cases) {
    auto p = post_message(message);
    EXPECT_FALSE(p->script.has_value());
    EXPECT_EQ(p->handler.lines, std::vector<std::string>{"dropped a page message that is not a call: " + line});
  }
}

// With the key matched and both ids readable, each fault in the rest of the message goes back to
// error id 2, with the message quoted. Nesting 129 levels is one past the limit of 128, and cmd
// must be text.
TEST(MessageRoad, WithTheKeyEveryFaultIsRefusedThroughTheErrorCallback) {
  const std::string key = R"("__TWINE_INVOKE_KEY__":"K3y")";
  const std::string ids = R"("callback":1,"error":2,)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{" + ids + R"("cmd":"c","payload":)" + std::string(129, '[') + std::string(129, ']') + "," + key + "}",
       "the message is nested more than 128 levels deep"},
      {"{" + ids + key + "}", "the message has no cmd text"},
      {"{" + ids + R"("cmd":7,)" + key + "}", "the message has no cmd text"},
      {"{" + ids + R"("cmd":"c","options":"x",)" + key + "}", "the message's options are not an object"},
      {"{" + ids + R"("cmd":"c","options":{"headers":{"a":1}},)" + key + "}",
       "options.headers must give a text for each header name"},
      {"{" + ids + R"("cmd":"c","options":{"headers":[["a"]]},)" + key + "}",
       "options.headers must give a text for each header name"},
  };
  for (const auto& [message, refusal] : cases) {
    auto p = post_message(message);
    EXPECT_FALSE(p->call.has_value()) << refusal;
    EXPECT_EQ(p->script, kRunner + "2, \"" + refusal + "\")");
  }
  // Without ids there is nothing to answer to: one line, no script.
  const std::vector<std::pair<std::string, std::string>> no_ids = {
      {R"({"cmd":"c","callback":"1","error":2,)" + key + "}", "the message has no valid callback id"},
      {R"({"cmd":"c","callback":1.5,"error":2,)" + key + "}", "the message has no valid callback id"},
      {R"({"cmd":"c","error":2,)" + key + "}", "the message has no valid callback id"},
      {R"({"cmd":"c","callback":1,"error":-2,)" + key + "}", "the message has no valid error id"},
      {R"({"cmd":"c","callback":1,"error":9007199254740992,)" + key + "}", "the message has no valid error id"},
  };
  // Without a valid id there is nothing to answer, so the shell writes one dropped line and no
  // script. This covers a callback given as text, as a fraction or not at all, and an error id
  // that is negative or equal to 2^53.
  for (const auto& [message, line] : no_ids) {
    auto p = post_message(message);
    EXPECT_FALSE(p->script.has_value()) << line;
    EXPECT_EQ(p->handler.lines, std::vector<std::string>{"dropped a page message that is not a call: " + line});
  }
}

TEST(MessageRoad, ALoneSurrogateReadsAsReplacementCharacterSoTheCallIsStillAnswered) {
  auto p = post_message(R"({"cmd":"plugin:window|ti\ud800tle","callback":1,"error":2,)"
                        R"("payload":{"s":"\udc00"},"__TWINE_INVOKE_KEY__":"K3y"})");
  ASSERT_TRUE(p->call.has_value());
  EXPECT_EQ(p->call->command, "plugin:window|ti\xef\xbf\xbdtle");
  EXPECT_EQ(text(p->call->body), R"({"s":"\ufffd"})");
  EXPECT_EQ(p->script, kRunner + R"(2, "refused"))");
}

// The script is runCallback(id, value). Ok answers go to callback id 11, and errors go to error id
// 22. An answer whose JSON does not parse, including one with trailing text, goes to 22 with a
// fixed message. Text becomes a JSON string and Bytes an array of numbers. Only an array or object
// longer than 10240 bytes is wrapped in JSON.parse('...').
TEST(MessageRoad, AnswerScriptHandsTheIdAndValueToTheRunnerWithLongJsonAsALiteral) {
  const std::string runner = "window.__TWINE_INTERNALS__.runCallback(";
  // 10,240 bytes exactly stays plain; one more byte and an array or object is wrapped.
  const std::string at_limit = "[\"" + std::string(10240 - 4, 'a') + "\"]";
  // at_limit is 2 + 10236 + 2 = 10240 bytes and over_limit is one byte more, 10241. long_string,
  // at 10242 bytes, shows that a string stays plain past the limit.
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
      {CallAnswer::json(true, std::string("1\0);alert(1)//", 15)),
       runner + R"(22, "the shell's answer was not valid JSON"))"},
      {CallAnswer::json(true, "1);alert(1"), runner + R"(22, "the shell's answer was not valid JSON"))"},
      {CallAnswer::json(true, "{} {}"), runner + R"(22, "the shell's answer was not valid JSON"))"},
  };
  for (const auto& c : cases) {
    // The arguments after the answer are the callback id and the error id, both given as text.
    EXPECT_EQ(twine::render_answer_script(c.answer, "11", "22"), c.script) << c.script.substr(0, 80);
  }
  // An id that is not a number is never written into the script.
  EXPECT_EQ(twine::render_answer_script(CallAnswer::json(true, "1"), "1);alert(2", "22"), runner + "null, 1)");
}

}  // namespace
