#include "shell/page_call.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace twine {

CallAnswer CallAnswer::json(bool ok, std::string text) {
  return CallAnswer{ok, AnswerKind::Json, std::vector<std::uint8_t>(text.begin(), text.end())};
}

CallAnswer CallAnswer::error_text(const std::string& message) {
  // Refusal texts are printable ASCII as a rule: quoted as they are, without the JSON writer.
  const bool plain = std::all_of(message.begin(), message.end(),
                                 [](unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (!plain) {
    // Bytes that are not UTF-8 become U+FFFD instead of failing.
    return json(false, nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  CallAnswer answer{false, AnswerKind::Json, {}};
  answer.body.reserve(message.size() + 2);
  answer.body.push_back('"');
  answer.body.insert(answer.body.end(), message.begin(), message.end());
  answer.body.push_back('"');
  return answer;
}

}  // namespace twine
