/*
 * Makes texts into script expressions that evaluate back to them, and fills template placeholders.
 * script_literal serialises a text to JSON, and json_text_literal wraps JSON text in
 * JSON.parse('...').
 */
#include "shell/script_literal.h"

#include <nlohmann/json.hpp>

#include "base/runtime.h"

namespace twine {

std::string script_literal(std::string_view text) {
  std::string json_text;
  try {
    json_text = nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception& e) {
    // A text the JSON writer refuses, such as bytes that are not UTF-8, goes to unexpected_error.
    tallywren::rt::unexpected_error(e.what());
  }
  return json_text_literal(json_text);
}

std::string json_text_literal(std::string_view json_text) {
  std::string out = "JSON.parse('";
  out.reserve(json_text.size() + 16);
  for (char c : json_text) {
    // A JSON escape such as \n is doubled to \\n, so the script's string hands the backslash on to
    // JSON.parse. A quote is escaped too: "a'b" becomes JSON.parse('"a\'b"').
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\n' || c == '\r') {
      // Only a JSON text written with line breaks between its tokens has these.
      out += c == '\n' ? "\\n" : "\\r";
    } else {
      out += c;
    }
  }
  out += "')";
  return out;
}

std::string replace_all(std::string text, std::string_view placeholder, std::string_view value) {
  // Without this, find of an empty text matches at every position and the loop never ends.
  if (placeholder.empty()) return text;
  std::string out;
  out.reserve(text.size() + value.size());
  std::size_t from = 0;
  // The search resumes in the original text past the match, so replacing "x" with "xx" in "axb"
  // gives "axxb" only once.
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
    out.append(text, from, at - from);
    out.append(value);
    from = at + placeholder.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace twine
