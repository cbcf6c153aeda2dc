#pragma once
// Values put into page scripts, and the placeholder filling of the script templates.
#include <string>
#include <string_view>

namespace twine {

// A text as JSON.parse('<its JSON string>'), with backslashes and single quotes escaped
// inside the quotes, so that it evaluates back to the text whatever it holds. A text that
// cannot be serialised (not UTF-8) is a fatal stop.
std::string script_literal(std::string_view text);
// The same wrapping around a text that already is JSON: evaluates to the value it denotes.
std::string json_text_literal(std::string_view json_text);

// Replaces every occurrence of `placeholder` in `text`; the inserted text is not searched again.
std::string replace_all(std::string text, std::string_view placeholder, std::string_view value);

}  // namespace twine
