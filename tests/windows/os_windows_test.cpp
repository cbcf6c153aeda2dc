// The Win32 layer seen from inside a Windows process: the command line as a child receives it,
// the call key, system errors and domain names.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "os/idna.h"
#include "os/os.h"
#include "support/win_child.h"

using twtest::run_win_child;
using twtest::sibling_program;

namespace {

// Spells each UTF-16 code unit as four lowercase hex digits, the form the probe prints, so both
// sides compare as plain strings; a character beyond U+FFFF takes two units, e.g. U+1F426 gives
// "d83ddc26".
std::string hex_units(const std::u16string& s) {
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// Runs the probe with `line` as its exact command line and reads back the arguments it collected.
std::vector<std::string> probe_arguments(const std::wstring& line) {
  // The child inherits this environment at creation, and clearing it afterwards keeps later
  // children out of this mode.
  SetEnvironmentVariableW(L"TW_PROBE_MODE", L"args");
  auto r = run_win_child(sibling_program(L"windows_probe.exe"), line);
  SetEnvironmentVariableW(L"TW_PROBE_MODE", nullptr);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  std::vector<std::string> args;
  std::size_t pos = 0;
  // Each "arg:" marker starts one argument that runs to the next newline, so an empty argument
  // survives: "arg:\n" yields "".
  while ((pos = r.out.find("arg:", pos)) != std::string::npos) {
    std::size_t end = r.out.find('\n', pos);
    args.push_back(r.out.substr(pos + 4, end - pos - 4));
    pos = end;
  }
  return args;
}

std::vector<std::string> hexed(const std::vector<std::u16string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) out.push_back(hex_units(a));
  return out;
}

TEST(WindowsCommandLine, ChildProcessCollectsItsArgumentsFromTheSystemLine) {
  // Each case pairs the exact line the child receives with what it must collect; e.g. p.exe \\"a
  // b": two backslashes before a quote become one, and the quote opens a span that keeps the
  // space, giving \a b.
  struct Case {
    const char* rule;
    std::wstring line;
    std::vector<std::u16string> expected;
  } cases[] = {
      {"quoted program name with spaces",
       L"\"C:\\Program Files\\Tallywren\\tallywren-desktop.exe\"",
       {u"C:\\Program Files\\Tallywren\\tallywren-desktop.exe"}},
      {"backslash quote is a literal quote", L"p.exe \\\"a", {u"p.exe", u"\"a"}},
      {"two backslashes and a quote", L"p.exe \\\\\"a b\"", {u"p.exe", u"\\a b"}},
      {"a pair of quotes standing alone", L"p.exe \"\" b", {u"p.exe", u"", u"b"}},
      {"non-ASCII stays UTF-16", L"p.exe \u00e9t\u00e9 \U0001F426", {u"p.exe", u"\u00e9t\u00e9", u"\U0001F426"}},
  };
  // Every case spawns its own child, and the rule text labels any failure.
  for (const auto& c : cases) {
    EXPECT_EQ(probe_arguments(c.line), hexed(c.expected)) << c.rule;
  }
}

TEST(WindowsCommandLine, EmptySystemLineGivesTheExecutablePath) {
  std::wstring probe = sibling_program(L"windows_probe.exe");
  // With an empty line, the child has nothing to parse and must fall back on its own module path.
  auto args = probe_arguments(L"");
  ASSERT_EQ(args.size(), 1u);
  // The system may spell the path its own way (drive letter, separators); it names the probe.
  std::u16string expected_tail = u"windows_probe.exe";
  // The argument is in hex, four characters per unit, so the 17 units of the file name make a tail
  // of 68 characters.
  EXPECT_EQ(args[0].substr(args[0].size() - 4 * expected_tail.size()), hex_units(expected_tail)) << args[0];
}

TEST(WindowsCallKey, TwoRunsGiveDifferentKeysOfTwentyZ85Characters) {
  static const std::string kZ85 =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  SetEnvironmentVariableW(L"TW_PROBE_MODE", L"call-key");
  for (int run = 0; run < 2; ++run) {
    // In this mode the child prints its key and the argument content plays no part.
    auto r = run_win_child(sibling_program(L"windows_probe.exe"), L"windows_probe.exe");
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    // 20 key characters plus the probe's newline; the CR has already been stripped.
    ASSERT_EQ(r.out.size(), 21u) << r.out;
    std::string key = r.out.substr(0, 20);
    EXPECT_EQ(key.find_first_not_of(kZ85), std::string::npos) << key;
    keys.insert(key);
  }
  SetEnvironmentVariableW(L"TW_PROBE_MODE", nullptr);
  // Equal keys would collapse into one set entry, leaving a size of 1.
  EXPECT_EQ(keys.size(), 2u);
}

TEST(WindowsThreads, RefusedThreadGivesTheSystemErrorInDebugForm) {
  // No system reserves 64 TiB of stack for one thread.
  auto spawned = tallywren::os::spawn_thread(std::size_t{1} << 46, tallywren::os::thread_body([] {}));
  // 1 << 46 bytes is 64 TiB.
  ASSERT_FALSE(spawned.ok());
  EXPECT_NE(spawned.error().code, 0);
  // The pattern rejects a text that contains CR or LF or ends in a space, so any line end on the
  // system's message must have been removed.
  EXPECT_TRUE(
      std::regex_match(spawned.error().debug(),
                       std::regex("SystemError \\{ code: [0-9]+, kind: [A-Za-z]+, text: \"[^\"\r\n]+[^ \"\r\n]\" \\}")))
      << spawned.error().debug();
}

TEST(WindowsThreads, SpawnedThreadRunsWithItsReservationAndIsJoined) {
  int ran = 0;
  // ran is captured by reference and only read after the join, which waits for the thread body to
  // finish.
  auto spawned = tallywren::os::spawn_thread(8 * 1024 * 1024, tallywren::os::thread_body([&ran] { ran = 1; }));
  ASSERT_TRUE(spawned.ok()) << spawned.error().debug();
  auto joined = tallywren::os::join_thread(*spawned);
  ASSERT_TRUE(joined.ok()) << joined.error().debug();
  EXPECT_EQ(ran, 1);
}

TEST(WindowsRandom, RandomBytesFillTheWholeBufferAndDiffer) {
  std::vector<std::uint8_t> a(4096), b(4096);
  tallywren::os::random_bytes(a);
  tallywren::os::random_bytes(b);
  // Two equal 4096-byte draws would mean repeated output.
  EXPECT_NE(a, b);
  // A buffer filled only in part would keep a run of zeros at its end.
  EXPECT_NE(std::vector<std::uint8_t>(a.end() - 64, a.end()), std::vector<std::uint8_t>(64, 0));
}

TEST(WindowsIdna, DomainsBecomeAsciiByNonTransitionalProcessing) {
  EXPECT_EQ(tallywren::os::domain_to_ascii("b\xc3\xbc"
                                           "cher.example",
                                           false),
            "xn--bcher-kva.example");
  EXPECT_EQ(tallywren::os::domain_to_ascii("B\xc3\x9c"
                                           "CHER.example",
                                           false),
            "xn--bcher-kva.example");
  // The sharp s stays itself, and the capital one becomes it (IdnToAscii gave "ss").
  EXPECT_EQ(tallywren::os::domain_to_ascii("fa\xc3\x9f.de", false), "xn--fa-hia.de");
  EXPECT_EQ(tallywren::os::domain_to_ascii("\xe1\xba\x9e.com", false), "xn--zca.com");
  // With the flag true the underscore label makes the whole domain fail; with false it passes
  // through unchanged while the other label is still encoded.
  EXPECT_EQ(tallywren::os::domain_to_ascii("a_b.b\xc3\xbc"
                                           "cher",
                                           true),
            std::nullopt);
  EXPECT_EQ(tallywren::os::domain_to_ascii("a_b.b\xc3\xbc"
                                           "cher",
                                           false),
            "a_b.xn--bcher-kva");
}

}  // namespace
