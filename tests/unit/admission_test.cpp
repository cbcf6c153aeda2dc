// Admission of page calls: the key compared before anything else, and the one writer of the
// lines that page input causes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/admission.h"

using namespace twine;

namespace {

// Twenty bytes long. The byte counts in the cases below add this length, for example 60 + 20 = 80
// and 1000 + 20 = 1020.
constexpr std::string_view kKey = "0123456789abcdefghij";

// A drop log that keeps its lines, on a clock the test moves.
struct Lines {
  // The lines and the clock are declared before log, so both exist when the DropLog's lambdas
  // capture this. A copy of Lines would still write into the original.
  std::vector<std::string> lines;
  std::chrono::steady_clock::time_point now{};
  DropLog log{[this](std::string_view line) { lines.emplace_back(line); }, [this] { return now; }};
};

// The exact line expected for a refused key, with the shown part already quoted and escaped.
std::string dropped(const std::string& shown) {
  return "page call dropped: the call key " + shown + " is not this run's key";
}

// The comparison covers the length and every byte, so an embedded NUL counts as a byte and a
// prefix never matches.
TEST(Admission, KeysMatchOnlyWhenEveryByteAndTheLengthAgree) {
  EXPECT_TRUE(keys_match(kKey, kKey));
  EXPECT_TRUE(keys_match("", ""));
  EXPECT_FALSE(keys_match("abc", "abd"));
  EXPECT_FALSE(keys_match("abc", "abcd"));
  EXPECT_FALSE(keys_match(std::string_view("a\0c", 3), "abc"));
}

TEST(Admission, AWrongKeyIsRefusedWithOneLineThatNeverShowsTheRunsKey) {
  std::string one_off(kKey);
  one_off[7] = '#';
  const std::string key(kKey);
  std::string copies;
  while (copies.size() < (5u << 20)) copies += key + "-";
  const std::string mask = "<this run's key>";
  // Each copy of the run's key is masked, but a shortened key is shown as is. Input over 64 bytes
  // is cut, yet a key copy that begins before the cut is masked whole. In the copies case the
  // fourth key starts at byte 63, so four masks appear. Exactly 64 bytes is not cut.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {one_off, "\"" + one_off + "\""},
      {"", "\"\""},
      {key + "x", "\"" + mask + "x\""},
      {"x" + key, "\"x" + mask + "\""},
      {key.substr(1), "\"" + key.substr(1) + "\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {copies,
       "\"" + mask + "-" + mask + "-" + mask + "-" + mask + "\"... (" + std::to_string(copies.size()) + " bytes)"},
      {std::string(60, 'a') + key, "\"" + std::string(60, 'a') + mask + "\"... (80 bytes)"},
      {std::string(5u << 20, 'k'), "\"" + std::string(64, 'k') + "\"... (5242880 bytes)"},
      {std::string(64, 'k'), "\"" + std::string(64, 'k') + "\""},
      {"a" + key + "b", "\"a" + mask + "b\""},
  };
  for (const auto& [received, shown] : cases) {
    Lines out;
    EXPECT_FALSE(admit_call_key(received, kKey, out.log).has_value());
    // Every refusal writes exactly one line.
    EXPECT_EQ(out.lines, std::vector<std::string>{dropped(shown)}) << received.substr(0, 70);
  }
  // The right key is admitted and writes nothing.
  Lines out;
  EXPECT_TRUE(admit_call_key(kKey, kKey, out.log).has_value());
  EXPECT_TRUE(out.lines.empty());
}

// admit_message_key gets the raw JSON token. The escaped key decodes to the run's key but is still
// refused, because it is compared as sent. The line does decode it, so it comes out masked. A
// missing or non-string field is shown as an empty string. The counts are of the decoded content:
// 1020, not the 1022 bytes that include the quotes.
TEST(Admission, AMessagesKeyFieldIsComparedAsSentAndDecodedOnlyAsFarAsTheLineShowsIt) {
  const std::string key(kKey);
  const std::string escaped_key = "\\u0030" + key.substr(1);  // the same text, written otherwise
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\"" + key + "\"", std::nullopt},
      {"", "\"\""},   // no key field
      {"5", "\"\""},  // not a string
      {"\"" + escaped_key + "\"", "\"<this run's key>\""},
      {"\"\\u007f\\u009b\\u001b[2J\"", "\"\\u007f\\u009b\\u001b[2J\""},
      {"\"" + std::string(5u << 20, 'k') + "\"", "\"" + std::string(64, 'k') + "\"... (5242880 bytes)"},
      {"\"" + std::string(1000, 'a') + key + "\"", "\"" + std::string(64, 'a') + "\"... (1020 bytes)"},
  };
  for (const auto& [token, shown] : cases) {
    Lines out;
    const bool admitted = admit_message_key(token, kKey, out.log).has_value();
    // A call is admitted exactly when no line is expected.
    EXPECT_EQ(admitted, !shown.has_value()) << token.substr(0, 70);
    const std::vector<std::string> lines =
        shown ? std::vector<std::string>{dropped(*shown)} : std::vector<std::string>{};
    EXPECT_EQ(out.lines, lines) << token.substr(0, 70);
  }
}

TEST(DropLog, EveryLineGoesOutAsPrintableAsciiWithEverythingElseEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text ~", "plain text ~"},
      {"tab\tnl\ncr\resc\x1b[2J", "tab\\u0009nl\\u000acr\\u000desc\\u001b[2J"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"del\x7f", "del\\u007f"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\u009b2J"},
      {"nel\xc2\x85", "nel\\u0085"},
      {"caf\xc3\xa9", "caf\\u00e9"},
      {"\xe2\x80\xae"
       "rtl",
       "\\u202ertl"},
      {"\xf0\x9f\x98\x80", "\\ud83d\\ude00"},
      {"raw \x9b and \xff", "raw \\ufffd and \\ufffd"},
      {"cut \xe2\x80", "cut \\ufffd\\ufffd"},
  };
  for (const auto& [line, written] : cases) {
    EXPECT_EQ(ascii_line(line), written);
    Lines out;
    out.log.write(line);
    EXPECT_EQ(out.lines, std::vector<std::string>{written});
  }
}

TEST(DropLog, AFloodIsCutToAFewLinesASecondAndWhatWasHeldBackIsCounted) {
  Lines out;
  using std::chrono::milliseconds;
  // A burst: the first lines go out at once, the rest are counted.
  for (int i = 0; i < 12; ++i) out.log.write("line " + std::to_string(i));
  EXPECT_EQ(out.lines, (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4"}));
  // Still inside the window: held back too.
  out.now += milliseconds(999);
  out.log.write("line 12");
  EXPECT_EQ(out.lines.size(), 5u);
  // The next window opens with the count, then the line.
  out.now += milliseconds(1);
  out.log.write("line 13");
  EXPECT_EQ(std::vector<std::string>(out.lines.begin() + 5, out.lines.end()),
            (std::vector<std::string>{"held back 8 more drop lines", "line 13"}));
  // A quiet window after it: nothing held back, nothing counted.
  out.now += std::chrono::seconds(5);
  out.log.write("line 14");
  EXPECT_EQ(out.lines.back(), "line 14");
  EXPECT_EQ(out.lines.size(), 8u);
  // With nothing held back, flush writes nothing.
  out.log.flush();
  EXPECT_EQ(out.lines.size(), 8u);
  // At the loop's end what is left is counted once.
  for (int i = 0; i < 7; ++i) out.log.write("late");
  out.log.flush();
  out.log.flush();
  EXPECT_EQ(out.lines.back(), "held back 3 more drop lines");
  EXPECT_EQ(out.lines.size(), 8u + 4u + 1u);
}

}  // namespace
