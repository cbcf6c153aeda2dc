#pragma once
// UTF-8 to code points and back, and the repair of ill-formed UTF-8: for the pattern
// matchers, the URL parser, the JSON reader and messages.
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

// The text with every maximal ill-formed subsequence replaced by one U+FFFD, as the Encoding
// Standard's decoder does: what follows works on well-formed UTF-8.
std::string scrub(std::string_view text);

void append(std::string& out, char32_t c);
std::string encode(std::u32string_view text);

// The text with every byte of an ill-formed sequence written as `\xNN`, for messages that
// quote outside input: the result is always well-formed.
std::string escape_ill_formed(std::string_view text);

}  // namespace tallywren::utf8
