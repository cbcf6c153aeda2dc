/*
 * Compiles a label pattern into tokens and matches UTF-8 labels against it whole, by code point.
 * compile decodes strictly and folds each run of '*' into one AnyRun, with '?', bracket classes
 * and other characters as single-character tokens; there is no escape. matches decodes leniently
 * and backtracks only to the last star.
 */
#include "base/glob.h"

#include <algorithm>

#include "base/utf8.h"

namespace tallywren {

bool Glob::Token::accepts(char32_t c) const {
  switch (kind) {
    case Kind::Literal: return c == literal;
    case Kind::AnyOne: return true;
    case Kind::Class: {
      bool in = std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
      // Negation flips membership: [!a-c] rejects 'b'.
      return in != negated;
    }
    case Kind::AnyRun: break;
  }
  return false;
}

Result<Glob, GlobError> Glob::compile(std::string_view pattern) {
  auto decoded = utf8::decode(pattern);
  if (!decoded) return Err(GlobError{"label pattern is not valid UTF-8"});
  const std::u32string& p = *decoded;
  Glob glob;
  for (std::size_t i = 0; i < p.size(); ++i) {
    Token t;
    if (p[i] == U'*') {
      // A run of stars matches what one star matches.
      if (!glob.tokens_.empty() && glob.tokens_.back().kind == Token::Kind::AnyRun) continue;
      t.kind = Token::Kind::AnyRun;
    } else if (p[i] == U'?') {
      t.kind = Token::Kind::AnyOne;
    } else if (p[i] == U'[') {
      t.kind = Token::Kind::Class;
      std::size_t j = i + 1;
      if (j < p.size() && (p[j] == U'!' || p[j] == U'^')) {
        t.negated = true;
        ++j;
      }
      bool closed = false;
      for (bool first = true; j < p.size(); first = false) {
        // A ']' first in the class is a member: "[]a]" takes ']' or 'a'.
        if (p[j] == U']' && !first) {
          closed = true;
          break;
        }
        char32_t lo = p[j];
        // A '-' just before ']' or first is a member: "[a-]" takes 'a' or '-'.
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          char32_t hi = p[j + 2];
          if (hi < lo) return Err(GlobError{"reversed range in label pattern class"});
          t.ranges.push_back({lo, hi});
          j += 3;
        } else {
          t.ranges.push_back({lo, lo});
          ++j;
        }
      }
      if (!closed) return Err(GlobError{"unterminated '[' in label pattern"});
      // i lands on the ']', so the loop's ++i resumes after it.
      i = j;
    } else {
      t.literal = p[i];
    }
    glob.tokens_.push_back(std::move(t));
  }
  return glob;
}

bool Glob::matches(std::string_view label) const {
  const std::u32string s = utf8::decode_lossy(label);
  // Greedy scan that, on a mismatch, lets the last star take one more character.
  std::size_t ti = 0, si = 0;
  std::size_t star_t = tokens_.size(), star_s = 0;
  while (si < s.size()) {
    if (ti < tokens_.size() && tokens_[ti].kind == Token::Kind::AnyRun) {
      star_t = ti++;
      star_s = si;
    } else if (ti < tokens_.size() && tokens_[ti].accepts(s[si])) {
      ++ti;
      ++si;
    } else if (star_t != tokens_.size()) {
      ti = star_t + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Token::Kind::AnyRun) ++ti;
  return ti == tokens_.size();
}

}  // namespace tallywren
