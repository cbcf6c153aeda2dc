#pragma once
// UTF-8 to code points and back, for the pattern matchers and the JSON reader.
#include <optional>
#include <string>
#include <string_view>

namespace tallywren::utf8 {

// One strictly decoded sequence at `at`, which moves past it (one byte when ill-formed).
std::optional<char32_t> decode_one(std::string_view text, std::size_t& at);

// Strict decoding: nothing for overlong forms, surrogates, values past U+10FFFF or cut sequences.
std::optional<std::u32string> decode(std::string_view text);

// Lenient decoding: every ill-formed sequence becomes U+FFFD.
std::u32string decode_lossy(std::string_view text);

void append(std::string& out, char32_t c);
std::string encode(std::u32string_view text);

}  // namespace tallywren::utf8
