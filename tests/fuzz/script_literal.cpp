// The script-literal writer: inside JSON.parse('...'), the unescaped text is JSON that gives
// back the value written, for a text (valid UTF-8 only) and for a JSON text.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "shell/script_literal.h"

namespace {

// Undoes the literal's escapes and returns the JSON text between the quotes.
std::string inner_json(const std::string& literal) {
  constexpr std::string_view open = "JSON.parse('";
  constexpr std::string_view close = "')";
  if (!literal.starts_with(open) || !literal.ends_with(close)) __builtin_trap();
  std::string_view body(literal);
  body = body.substr(open.size(), body.size() - open.size() - close.size());
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\'') __builtin_trap();               // an unescaped quote would end the literal
    if (c == '\n' || c == '\r') __builtin_trap();  // a line break cannot stand in a literal
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size()) __builtin_trap();
    switch (body[i]) {
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: __builtin_trap();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (tallywren::utf8::decode(text)) {
    nlohmann::json back = nlohmann::json::parse(inner_json(twine::script_literal(text)), nullptr, false);
    if (!back.is_string() || back.get<std::string>() != text) __builtin_trap();
  }
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_discarded() && tallywren::utf8::decode(text)) {
    nlohmann::json back = nlohmann::json::parse(inner_json(twine::json_text_literal(text)), nullptr, false);
    if (back != value) __builtin_trap();
  }
  return 0;
}
