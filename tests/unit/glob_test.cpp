// Label globs: whole-label matching with `*`, `?` and classes.
#include <gtest/gtest.h>

#include "base/glob.h"

using tallywren::Glob;

namespace {

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

// Each row must match the whole label, never a prefix or substring. The rows fix the class rules:
// a ] right after [ or [! is literal, a trailing - is literal, * and ? inside brackets are
// literal, and both ! and ^ negate. A star may match nothing, so "main*" takes "main" and "a**b"
// takes "ab".
TEST(Glob, PatternsCoverTheWholeLabel) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"*-view", "side-view", true},
      {"*-view", "side-viewer", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a**b", "ab", true},
      {"?", "", false},
      {"?", "x", true},
      {"?", "xy", false},
      {"w?n", "win", true},
      {"?", "\xc3\xa9", true},  // one code point
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"win[0-9]", "win7", true},
      {"win[0-9]", "winx", false},
      {"win[!0-9]", "winx", true},
      {"win[!0-9]", "win7", false},
      {"win[^0-9]", "win7", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[?]x", "?x", true},
      {"*[0-9]", "main", false},
      {"*[0-9]", "main1", true},
  };
  // A pattern that fails to compile stops the test with the compiler's message, because a match
  // result from a failed compile would mean nothing.
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << c.pattern << ": " << g.error().message;
    EXPECT_EQ(g->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}

TEST(Glob, MalformedPatternsAreCompileErrors) {
  for (const char* bad : {"[", "[abc", "win[!", "[z-a]", "\xff"}) {
    EXPECT_FALSE(Glob::compile(bad).ok()) << bad;
  }
}

// The label has no b, so the final literal can never match. The test expects a plain false over
// 20000 bytes against eight stars.
TEST(Glob, ManyStarsOverALongLabelNeedTheirLastLiteral) {
  auto g = Glob::compile("*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(g.ok());
  EXPECT_FALSE(g->matches(std::string(20000, 'a')));
}

}  // namespace
