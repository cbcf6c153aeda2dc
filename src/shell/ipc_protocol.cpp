#include "shell/ipc_protocol.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/url/percent_encoding.h"
#include "shell/script_literal.h"

namespace twine {
namespace {

constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;
constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kBytesType = "application/octet-stream";
constexpr std::string_view kTextType = "text/plain";
constexpr std::string_view kKeyHeader = "twine-invoke-key";
constexpr std::string_view kKeyField = "__TWINE_INVOKE_KEY__";
// The fields of the bridge's message; the scan keeps nothing of any other.
constexpr std::string_view kMessageFields[] = {kKeyField, "cmd", "callback", "error", "options", "payload"};
constexpr std::string_view kOptionsFields[] = {"headers"};

// Header names fold by ASCII alone, whatever the C library's locale.
std::string lower(std::string_view text) { return tallywren::ascii_lowercase(text); }

bool same_ignoring_case(std::string_view a, std::string_view b) { return tallywren::ascii_equals_ignoring_case(a, b); }

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Every answer of the protocol lets the front end, served from another origin, read it.
SchemeResponse base_response(int status) {
  SchemeResponse r;
  r.status = status;
  r.headers.reserve(4);  // these two, the content type and the outcome
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.headers.emplace_back("Access-Control-Expose-Headers", "Twine-Response");
  return r;
}

SchemeResponse text_response(int status, std::string_view text) {
  SchemeResponse r = base_response(status);
  r.headers.emplace_back("Content-Type", kTextType);
  r.body = bytes_of(text);
  return r;
}

SchemeResponse bad_request(std::string_view why) {
  SchemeResponse r = text_response(400, why);
  r.headers.emplace_back("Twine-Response", "error");
  return r;
}

std::string_view content_type_of(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::Json: return kJsonType;
    case AnswerKind::Text: return kTextType;
    case AnswerKind::Bytes: return kBytesType;
  }
  return kBytesType;
}

SchemeResponse call_response(CallAnswer answer) {
  SchemeResponse r = base_response(200);
  r.headers.emplace_back("Content-Type", content_type_of(answer.kind));
  r.headers.emplace_back("Twine-Response", answer.ok ? "ok" : "error");
  r.body = std::move(answer.body);
  return r;
}

// The command is the decoded path after the host's "/", without query or fragment.
std::optional<std::string> command_of(std::string_view uri) {
  std::size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = uri.substr(scheme_end + 3);
  std::size_t path_start = rest.find_first_of("/?#");
  if (path_start == std::string_view::npos || rest[path_start] != '/') return std::string();
  std::string_view path = rest.substr(path_start + 1);
  path = path.substr(0, path.find_first_of("?#"));
  return tallywren::percent_decode_strict(path);
}

// The media type alone, in lower case: "application/json; charset=utf-8" -> "application/json".
std::string media_type(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
  return lower(type);
}

const std::string kTooBig = "larger than " + std::to_string(kMaxCallBytes) + " bytes";

// A JSON text from the page, checked whole; lone surrogates in it then read U+FFFD.
std::optional<std::string> json_fault(std::vector<std::uint8_t>& text, std::string_view what) {
  const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  const tallywren::JsonScan scan = tallywren::scan_json_view(view);
  if (scan.fault == tallywren::JsonFault::Syntax) return "the " + std::string(what) + " is not valid JSON";
  if (scan.fault == tallywren::JsonFault::TooDeep) return "the " + std::string(what) + " is " + scan.message;
  if (scan.lone_surrogates) {
    std::string repaired(view);
    tallywren::replace_lone_surrogates(repaired);
    text.assign(repaired.begin(), repaired.end());
  }
  return std::nullopt;
}

// The rest of an admitted request; its body is asked of the engine last, and only so far.
tallywren::Result<PageCall, std::string> read_protocol_call(ProtocolRequest& request) {
  PageCall call;
  call.road = CallRoad::CustomProtocol;
  // Header names in lower case; of a repeated header the last one counts.
  request.for_each_header([&](std::string_view name, std::string_view value) {
    call.headers.insert_or_assign(lower(name), std::string(value));
  });
  auto header = [&](std::string_view name) -> const std::string* {
    auto it = call.headers.find(name);
    return it == call.headers.end() ? nullptr : &it->second;
  };

  std::optional<std::string> command = command_of(request.uri());
  if (!command) return tallywren::Err(std::string("the request address does not name a command"));
  call.command = std::move(*command);

  struct IdHeader {
    const char* key;
    const char* shown;
    std::string* id;
  };
  for (const IdHeader& h : {IdHeader{"twine-callback", "Twine-Callback", &call.callback_id},
                            IdHeader{"twine-error", "Twine-Error", &call.error_id}}) {
    const std::string* value = header(h.key);
    if (!value) return tallywren::Err("missing header " + std::string(h.shown));
    std::optional<std::uint64_t> parsed = parse_callback_id(*value);
    if (!parsed) return tallywren::Err("invalid header " + std::string(h.shown) + ": not a callback id");
    *h.id = std::to_string(*parsed);
  }
  if (const std::string* origin = header("origin")) call.page_address = *origin;

  const std::string* content_type = header("content-type");
  if (!content_type) return tallywren::Err(std::string("missing header Content-Type"));
  const bool json = media_type(*content_type) == kJsonType;
  std::optional<std::vector<std::uint8_t>> body = request.body(kMaxCallBytes);
  if (!body) return tallywren::Err("the body is " + kTooBig);
  if (json) {
    if (auto fault = json_fault(*body, "body")) return tallywren::Err(std::move(*fault));
  }
  call.content_type = json ? kJsonType : kBytesType;
  call.body = std::move(*body);
  return call;
}

tallywren::Result<HeaderMap, std::string> message_headers(const nlohmann::json& headers) {
  HeaderMap out;
  if (headers.is_null()) return out;
  auto add = [&](const nlohmann::json& name, const nlohmann::json& value) {
    if (!name.is_string() || !value.is_string()) return false;
    out[lower(name.get<std::string>())] = value.get<std::string>();
    return true;
  };
  bool ok = true;
  if (headers.is_object()) {
    for (auto it = headers.begin(); ok && it != headers.end(); ++it) ok = add(it.key(), it.value());
  } else if (headers.is_array()) {
    for (const auto& pair : headers) ok = ok && pair.is_array() && pair.size() == 2 && add(pair[0], pair[1]);
  } else {
    ok = false;
  }
  if (!ok) return tallywren::Err(std::string("options.headers must give a text for each header name"));
  return out;
}

}  // namespace

std::optional<std::string> response_header(const SchemeResponse& response, std::string_view name) {
  std::string wanted = lower(name);
  for (const auto& [n, v] : response.headers) {
    if (lower(n) == wanted) return v;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_callback_id(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > kMaxSafeInteger) return std::nullopt;
  return value;
}

std::optional<std::string_view> HeldProtocolRequest::header(std::string_view name) {
  std::optional<std::string_view> found;
  for (const auto& [n, value] : request_.headers)
    if (same_ignoring_case(n, name)) found = value;
  return found;
}

std::optional<SchemeResponse> answer_ipc_request(ProtocolRequest& request, const CallHandler& handler) {
  // Any other method carries no call and no key: it is answered alike for every caller.
  const std::string_view method = request.method();
  if (method != "POST") {
    if (!handler.window) return webview_gone_response();
    if (method != "OPTIONS") return text_response(405, "only POST and OPTIONS are allowed");
    SchemeResponse r = base_response(200);
    r.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return r;
  }

  auto admitted =
      admit_call_key(request.header(kKeyHeader).value_or(std::string_view()), handler.run_key, handler.drops);
  if (!admitted) return std::nullopt;
  if (!handler.window) return webview_gone_response();
  auto call = read_protocol_call(request);
  if (!call) return bad_request(call.error());
  std::optional<CallAnswer> answer =
      handler.dispatch(*handler.window, AdmittedCall{*admitted, std::move(call).value()});
  if (!answer) return std::nullopt;
  return call_response(std::move(*answer));
}

SchemeResponse webview_gone_response() { return text_response(500, "failed to acquire webview reference"); }

std::optional<std::string> answer_page_message(const PageMessage& message, const CallHandler& handler) {
  auto drop = [&](const std::string& why) -> std::optional<std::string> {
    handler.drops.write("dropped a page message that is not a call: " + why);
    return std::nullopt;
  };
  // One iterative pass over the text in place finds the top-level fields; nothing is built.
  const std::string_view posted = message.text;
  const tallywren::JsonScan scan = tallywren::scan_json_view(posted, tallywren::kJsonMaxDepth, kMessageFields);
  if (scan.fault == tallywren::JsonFault::Syntax) return drop("the message is not valid JSON (" + scan.message + ")");
  if (scan.top != '{') return drop("the message is not a JSON object");

  const tallywren::JsonMember* key = scan.member(kKeyField);
  auto admitted = admit_message_key(key ? key->value : std::string_view(), handler.run_key, handler.drops);
  if (!admitted) return std::nullopt;
  if (!handler.window) return std::nullopt;  // no page left to answer

  PageCall call;
  call.road = CallRoad::Message;
  for (auto [name, id] : {std::pair{"callback", &call.callback_id}, std::pair{"error", &call.error_id}}) {
    const tallywren::JsonMember* field = scan.member(name);
    std::optional<std::uint64_t> parsed = field ? parse_callback_id(field->value) : std::nullopt;
    if (!parsed) return drop("the message has no valid " + std::string(name) + " id");
    *id = std::to_string(*parsed);
  }
  // From here on the call can be answered, and every fault is its refusal.
  auto refuse = [&](const std::string& why) {
    return render_answer_script(CallAnswer::error_text(why), call.callback_id, call.error_id);
  };
  if (posted.size() > kMaxCallBytes) return refuse("the message is " + kTooBig);
  if (scan.fault == tallywren::JsonFault::TooDeep) return refuse("the message is " + scan.message);

  const tallywren::JsonMember* cmd = scan.member("cmd");
  if (!cmd || cmd->value.front() != '"') return refuse("the message has no cmd text");
  call.command = tallywren::decode_json_string(cmd->value);

  // A value of the message as its own text, lone surrogates reading U+FFFD as by the protocol.
  auto own_text = [&](std::string_view value) {
    std::string text(value);
    if (scan.lone_surrogates) tallywren::replace_lone_surrogates(text);
    return text;
  };
  const tallywren::JsonMember* options = scan.member("options");
  if (options && options->value != "null") {
    // Only the options' headers are built; the rest is found by the same scan.
    const tallywren::JsonScan fields =
        tallywren::scan_json_view(options->value, tallywren::kJsonMaxDepth, kOptionsFields);
    if (fields.top != '{') return refuse("the message's options are not an object");
    if (const tallywren::JsonMember* given = fields.member("headers"); given && given->value != "null") {
      // Checked and bounded above, so building it is safe.
      auto headers = message_headers(nlohmann::json::parse(own_text(given->value), nullptr, false));
      if (!headers) return refuse(headers.error());
      call.headers = std::move(headers).value();
    }
  }

  // The payload goes on as the bytes the page posted, never written out again.
  const tallywren::JsonMember* payload = scan.member("payload");
  call.content_type = kJsonType;
  call.body = scan.lone_surrogates ? bytes_of(own_text(payload ? payload->value : "null"))
                                   : bytes_of(payload ? payload->value : "null");
  if (message.page_address) {
    std::string address = message.page_address();
    if (!address.empty()) call.page_address = std::move(address);
  }

  const std::string callback = call.callback_id, error = call.error_id;
  std::optional<CallAnswer> answer = handler.dispatch(*handler.window, AdmittedCall{*admitted, std::move(call)});
  if (!answer) return std::nullopt;
  return render_answer_script(*answer, callback, error);
}

std::string render_answer_script(const CallAnswer& answer, std::string_view callback_id, std::string_view error_id) {
  bool ok = answer.ok;
  std::string value;
  switch (answer.kind) {
    case AnswerKind::Json:
      // The shell's own answers are not held to the bound that page input is.
      value = answer.body_text();
      if (!tallywren::scan_json_text(value, std::numeric_limits<std::size_t>::max()).ok()) {
        // Never put text that is not JSON into the page as code.
        ok = false;
        value = nlohmann::json("the shell's answer was not valid JSON").dump();
      }
      break;
    case AnswerKind::Text:
      value = nlohmann::json(answer.body_text()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
    case AnswerKind::Bytes: value = nlohmann::json(answer.body).dump(); break;
  }
  if (value.size() > kAnswerLiteralThreshold && (value.front() == '[' || value.front() == '{')) {
    value = json_text_literal(value);
  }
  std::string_view id_text = ok ? callback_id : error_id;
  std::optional<std::uint64_t> id = parse_callback_id(id_text);
  // A malformed id is never written into the script; the runner finds nothing under null.
  std::string id_code = id ? std::to_string(*id) : std::string("null");
  return "window.__TWINE_INTERNALS__.runCallback(" + id_code + ", " + value + ")";
}

}  // namespace twine
