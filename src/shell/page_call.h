#pragma once
// One call from a page, as either road delivers it, and the answer that goes back.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace twine {

enum class CallRoad { CustomProtocol, Message };

// Looked up by any text, without making a string of the name first.
using HeaderMap = std::map<std::string, std::string, std::less<>>;

struct PageCall {
  CallRoad road = CallRoad::CustomProtocol;
  std::string command;      // exactly as the page sent it, e.g. "plugin:window|start_dragging"
  std::string key;          // the key that came with the call
  std::string callback_id;  // decimal ids of the page's callbacks
  std::string error_id;
  // The calling page's address: the request's Origin header (protocol road) or the web
  // view's current address (message road). Absent when unknown.
  std::optional<std::string> page_address;
  std::string content_type;        // of the payload: application/json or application/octet-stream
  std::vector<std::uint8_t> body;  // the payload as sent
  HeaderMap headers;               // request headers, names in lower case
};

enum class AnswerKind { Json, Text, Bytes };

struct CallAnswer {
  bool ok = true;  // result (true) or error (false)
  AnswerKind kind = AnswerKind::Json;
  std::vector<std::uint8_t> body;  // JSON text, plain text or raw bytes

  static CallAnswer json(bool ok, std::string text);
  static CallAnswer error_text(const std::string& message);  // a refusal: a JSON string value
  std::string body_text() const { return std::string(body.begin(), body.end()); }
};

}  // namespace twine
