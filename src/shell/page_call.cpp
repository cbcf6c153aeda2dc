#include "shell/page_call.h"

#include <nlohmann/json.hpp>

namespace twine {

CallAnswer CallAnswer::json(bool ok, std::string text) {
  return CallAnswer{ok, AnswerKind::Json, std::vector<std::uint8_t>(text.begin(), text.end())};
}

CallAnswer CallAnswer::error_text(const std::string& message) {
  return json(false, nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace twine
