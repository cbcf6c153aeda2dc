#pragma once
// The first stage of URL patterns: pattern text to tokens, and what the later stages share.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/url/percent_encoding.h"
#include "base/url/url_pattern.h"
#include "core/result.h"

namespace tallywren::url_pattern {

using Text = std::u32string;
using Fail = Err<UrlPatternError>;

inline Fail fail(std::string message) { return Err(UrlPatternError{std::move(message)}); }

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
  TokenType type;
  std::size_t index;  // code-point offset of the token in the input
  Text value;
};

enum class Policy { Strict, Lenient };

constexpr bool is_ascii(char32_t c) { return c < 0x80; }

// Name characters, ASCII only: a non-ASCII character where a name could go is refused
// rather than guessed, since the standard's identifier classes are not ours to copy.
bool is_valid_name_code_point(char32_t c, bool first);

// Strict tokenizing refuses a malformed piece; lenient tokenizing keeps it as an
// "invalid-char" token (the constructor string is split leniently).
Result<std::vector<Token>, UrlPatternError> tokenize(const Text& in, Policy policy);

}  // namespace tallywren::url_pattern
