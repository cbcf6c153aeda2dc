// The Windows command-line splitter, checked on every system (it is portable code).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

using Args = std::vector<std::u16string>;

// One case: the rule text for failure messages, the raw line and the expected arguments.
struct SplitCase {
  const char* rule;
  std::u16string line;
  Args expected;
};

// Passed as the executable path, which is returned only for an empty line.
const std::u16string kExe = u"C:\\Program Files\\Tallywren\\tallywren-desktop.exe";

// The program name ends at the first unquoted space or tab and keeps its backslashes; later
// arguments count backslashes, so 2n before a quote give n and toggle quoting, and 2n+1 give n and
// a literal quote.
const SplitCase kSplitCases[] = {
    {"quoted program name with spaces loses its quotes",
     u"\"C:\\Program Files\\Tallywren\\t.exe\"",
     {u"C:\\Program Files\\Tallywren\\t.exe"}},
    {"program name keeps backslashes before a quote", u"C:\\dir\\\"x y\"\\t.exe a", {u"C:\\dir\\x y\\t.exe", u"a"}},
    {"program name ends at a tab; blanks after it are skipped", u"t.exe\t \t a", {u"t.exe", u"a"}},
    {"backslash quote gives a literal quote", u"t.exe \\\"a", {u"t.exe", u"\"a"}},
    {"two backslashes and a quote give one backslash and open quoting", u"t.exe \\\\\"a b\"", {u"t.exe", u"\\a b"}},
    {"three backslashes and a quote give a backslash and a literal quote", u"t.exe a\\\\\\\"b", {u"t.exe", u"a\\\"b"}},
    {"backslashes not before a quote are literal", u"t.exe C:\\a\\\\b\\", {u"t.exe", u"C:\\a\\\\b\\"}},
    {"a pair of quotes standing alone is an empty argument", u"t.exe \"\" b", {u"t.exe", u"", u"b"}},
    {"a pair of quotes at the end is an empty argument", u"t.exe a \"\"", {u"t.exe", u"a", u""}},
    {"two quotes inside quotes give a literal quote and stay quoted",
     u"t.exe \"a\"\"b c\" d",
     {u"t.exe", u"a\"b c", u"d"}},
    {"an unclosed quote runs to the end", u"t.exe \"a b", {u"t.exe", u"a b"}},
    {"runs of blanks separate; trailing blanks add nothing", u"t.exe  a \t b  \t", {u"t.exe", u"a", u"b"}},
    {"quoted parts join their neighbours", u"t.exe a\"b c\"d", {u"t.exe", u"ab cd"}},
    {"non-ASCII units pass unchanged", u"t.exe \u00e9t\u00e9 \U0001F426", {u"t.exe", u"\u00e9t\u00e9", u"\U0001F426"}},
    {"a line of blanks has an empty program name", u"  a", {u"", u"a"}},
};

// Portable code, so the same cases run on every system.
TEST(CommandLine, SplitsByTheWindowsRules) {
  for (const auto& c : kSplitCases) {
    EXPECT_EQ(twine::parse_windows_command_line(c.line, kExe), c.expected) << c.rule;
  }
}

// An empty line yields the executable path as the only element, and an empty path yields one empty
// argument.
TEST(CommandLine, EmptyLineGivesTheExecutablePathOrAnEmptyArgument) {
  EXPECT_EQ(twine::parse_windows_command_line(u"", kExe), Args{kExe});
  EXPECT_EQ(twine::parse_windows_command_line(u"", u""), Args{u""});
}

#if !defined(_WIN32)
TEST(CommandLine, CollectedArgumentsAreTheVectorAsMainReceivedIt) {
  char a0[] = "tallywren-desktop", a1[] = "--x=\"1\"", a2[] = "", a3[] = "\xff\xfe";
  // Null-terminated, as main receives argv.
  char* argv[] = {a0, a1, a2, a3, nullptr};
  tallywren::os::remember_process_arguments(4, argv);
  // Arguments come back byte for byte, including the empty one, embedded quotes and bytes that are
  // not UTF-8.
  EXPECT_EQ(twine::collect_command_line(), (std::vector<std::string>{a0, a1, a2, a3}));
}
#endif

}  // namespace
