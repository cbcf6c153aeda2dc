#pragma once
// Label globs for grants: `*` (any run), `?` (one character), `[...]` classes with ranges
// and `!`/`^` negation. A pattern always covers the whole label; there is no escape
// character, a special character is matched literally inside a class ("[*]").
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallywren {

struct GlobError {
  std::string message;
};

class Glob {
 public:
  static Result<Glob, GlobError> compile(std::string_view pattern);

  // Whole-label match, by code point (labels are UTF-8).
  bool matches(std::string_view label) const;

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class } kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
    bool accepts(char32_t c) const;
  };
  std::vector<Token> tokens_;
};

}  // namespace tallywren
