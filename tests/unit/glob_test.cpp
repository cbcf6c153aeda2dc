// Label globs: whole-label matching with `*`, `?` and classes.
#include <gtest/gtest.h>

#include "app_context/glob.h"

using tallywren::Glob;

namespace {

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, CoversTheWholeLabel) {
  const auto& c = GetParam();
  auto g = Glob::compile(c.pattern);
  ASSERT_TRUE(g.ok()) << c.pattern << ": " << g.error().message;
  EXPECT_EQ(g->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "main2", false},
                    GlobCase{"main", "xmain", false}, GlobCase{"main", "", false}, GlobCase{"", "", true},
                    GlobCase{"", "a", false}, GlobCase{"*", "", true}, GlobCase{"*", "anything", true},
                    GlobCase{"main*", "main", true}, GlobCase{"main*", "main-2", true},
                    GlobCase{"*-view", "side-view", true}, GlobCase{"*-view", "side-viewer", false},
                    GlobCase{"a*b*c", "abc", true}, GlobCase{"a*b*c", "aXbYbZc", true},
                    GlobCase{"a*b*c", "aXbYcZ", false}, GlobCase{"a**b", "ab", true},
                    GlobCase{"?", "", false}, GlobCase{"?", "x", true}, GlobCase{"?", "xy", false},
                    GlobCase{"w?n", "win", true}, GlobCase{"?", "\xc3\xa9", true},  // one code point
                    GlobCase{"[abc]", "b", true}, GlobCase{"[abc]", "d", false},
                    GlobCase{"win[0-9]", "win7", true}, GlobCase{"win[0-9]", "winx", false},
                    GlobCase{"win[!0-9]", "winx", true}, GlobCase{"win[!0-9]", "win7", false},
                    GlobCase{"win[^0-9]", "win7", false}, GlobCase{"[]]", "]", true},
                    GlobCase{"[!]]", "]", false}, GlobCase{"[!]]", "a", true}, GlobCase{"[a-]", "-", true},
                    GlobCase{"[*]", "*", true}, GlobCase{"[*]", "x", false}, GlobCase{"[?]x", "?x", true},
                    GlobCase{"*[0-9]", "main", false}, GlobCase{"*[0-9]", "main1", true}));

TEST(Glob, MalformedPatternsAreCompileErrors) {
  for (const char* bad : {"[", "[abc", "win[!", "[z-a]", "\xff"}) {
    EXPECT_FALSE(Glob::compile(bad).ok()) << bad;
  }
}

TEST(Glob, ManyStarsOverALongLabelNeedTheirLastLiteral) {
  auto g = Glob::compile("*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(g.ok());
  EXPECT_FALSE(g->matches(std::string(20000, 'a')));
}

}  // namespace
