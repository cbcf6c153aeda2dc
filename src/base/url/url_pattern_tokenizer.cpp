/*
 * Splits pattern text, one code point at a time, into typed tokens ending with an End token. Each
 * branch calls `add`, which stamps the token with the offset where it began and then moves the
 * cursor past it. A malformed piece either stops the run with an offset-bearing error or, when
 * lenient, becomes an invalid-char token and scanning goes on.
 */
#include "base/url/url_pattern_tokenizer.h"

namespace tallywren::url_pattern {

bool is_valid_name_code_point(char32_t c, bool first) {
  if (is_ascii_alpha(c) || c == U'$' || c == U'_') return true;
  return !first && is_ascii_digit(c);
}

Result<std::vector<Token>, UrlPatternError> tokenize(const Text& in, Policy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  // `value_pos` and `value_len` pick the token's text, which can differ from its extent: for "\a"
  // the token starts at the backslash but holds only "a".
  auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens.push_back({type, index, in.substr(value_pos, value_len)});
    index = next;
  };
  // A malformed piece: an error when strict, an "invalid-char" token when lenient.
  auto tokenizing_error = [&](std::size_t next, std::size_t value_pos) -> bool {
    if (policy == Policy::Strict) return false;
    add(TokenType::InvalidChar, next, value_pos, next - value_pos);
    return true;
  };
  const auto bad = [&](std::size_t at) { return fail("invalid URL pattern near offset " + std::to_string(at)); };

  while (index < in.size()) {
    const char32_t c = in[index];
    if (c == U'*') {
      add(TokenType::Asterisk, index + 1, index, 1);
    } else if (c == U'+' || c == U'?') {
      add(TokenType::OtherModifier, index + 1, index, 1);
    } else if (c == U'\\') {
      // A trailing backslash escapes nothing; leniently it becomes a one-character invalid-char
      // token.
      if (index == in.size() - 1) {
        if (!tokenizing_error(index + 1, index)) return bad(index);
        continue;
      }
      add(TokenType::EscapedChar, index + 2, index + 1, 1);
    } else if (c == U'{') {
      add(TokenType::Open, index + 1, index, 1);
    } else if (c == U'}') {
      add(TokenType::Close, index + 1, index, 1);
    } else if (c == U':') {
      std::size_t pos = index + 1;
      const std::size_t start = pos;
      while (pos < in.size()) {
        // Refused under both policies, unlike the other malformed pieces.
        if (!is_ascii(in[pos])) return fail("non-ASCII group names are not supported in URL patterns");
        if (!is_valid_name_code_point(in[pos], pos == start)) break;
        ++pos;
      }
      // A lone ':' becomes an invalid-char token of just the colon; for ":id/" the name token
      // holds "id" and scanning resumes at '/'.
      if (pos <= start) {
        if (!tokenizing_error(start, index)) return bad(index);
        continue;
      }
      add(TokenType::Name, pos, start, pos - start);
    } else if (c == U'(') {
      // Only scanned so that lenient splitting finds where the group ends; compiling refuses it.
      int depth = 1;
      std::size_t pos = index + 1;
      const std::size_t start = pos;
      bool error = false;
      while (pos < in.size()) {
        char32_t r = in[pos];
        if (!is_ascii(r) || (pos == start && r == U'?')) {
          error = true;
          break;
        }
        if (r == U'\\') {
          if (pos == in.size() - 1 || !is_ascii(in[pos + 1])) {
            error = true;
            break;
          }
          pos += 2;
          continue;
        }
        if (r == U')') {
          if (--depth == 0) {
            ++pos;
            break;
          }
        } else if (r == U'(') {
          ++depth;
          // A nested group must open as "(?"; any other '(' inside is malformed.
          if (pos == in.size() - 1 || in[pos + 1] != U'?') {
            error = true;
            break;
          }
        }
        ++pos;
      }
      // The length leaves out the closing ')': for "(ab)" pos ends at 4 and start is 1, so the
      // value is "ab", and "()" is refused as empty.
      if (error || depth != 0 || pos - start - 1 == 0) {
        if (!tokenizing_error(start, index)) return bad(index);
        continue;
      }
      add(TokenType::Regexp, pos, start, pos - start - 1);
    } else {
      add(TokenType::Char, index + 1, index, 1);
    }
  }
  // The End token sits at the input's length.
  tokens.push_back({TokenType::End, index, {}});
  return tokens;
}

}  // namespace tallywren::url_pattern
