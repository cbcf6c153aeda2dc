// The call key's encoding, the script-literal helper and the assembly of page scripts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "shell/bridge.h"
#include "shell/page_scripts.h"
#include "shell/script_literal.h"

namespace {

std::string z85(std::vector<std::uint8_t> bytes) { return twine::z85_encode(bytes); }

// Each four-byte group is read as a big-endian 32-bit number and written as five base-85 digits,
// most significant first; for example 0x00000055 is 85, which is 1×85 + 0, so it becomes "00010".
TEST(CallKey, Z85EncodesEachGroupBigEndianMostSignificantDigitFirst) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string expected;
  };
  // Sixteen zero bytes are four groups, so they give twenty '0' digits; 0xFFFFFFFF is 4294967295,
  // the largest value a group can hold.
  const std::vector<Case> cases = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // RFC 32's vector
      {std::vector<std::uint8_t>(16, 0), std::string(20, '0')},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // the largest group: first digit 82
      {{0x00, 0x00, 0x00, 0x01}, "00001"},
      {{0x00, 0x00, 0x00, 0x55}, "00010"},  // 85 carries into the next digit
  };
  for (const auto& c : cases) EXPECT_EQ(z85(c.bytes), c.expected);

  // Four copies of one group must encode to four copies of its five-character block, which shows
  // that each group is encoded on its own with no carry into the next.
  const std::vector<std::uint8_t> group = {0x12, 0x34, 0xAB, 0xCD};
  std::vector<std::uint8_t> four_equal;
  for (int i = 0; i < 4; ++i) four_equal.insert(four_equal.end(), group.begin(), group.end());
  const std::string block = z85(group);
  EXPECT_EQ(z85(four_equal), block + block + block + block);
}

// The key has to sit inside single- or double-quoted script text unchanged, so the alphabet may
// hold no space, control character or DEL, no quote of either kind and no backslash.
TEST(CallKey, AlphabetHas85DistinctCharactersAndNothingThatNeedsEscaping) {
  // A set drops duplicates, so a size of 85 proves that every character of the alphabet is
  // distinct.
  std::set<char> distinct(twine::kZ85Alphabet.begin(), twine::kZ85Alphabet.end());
  EXPECT_EQ(distinct.size(), 85u);
  for (char c : twine::kZ85Alphabet) {
    EXPECT_TRUE(c > ' ' && c < 127 && c != '"' && c != '\'' && c != '\\') << c;
  }
}

// Twenty characters are four five-digit groups, so each key encodes sixteen bytes; two equal draws
// would mean the key does not vary between calls.
TEST(CallKey, KeysAre20Z85CharactersAndDifferBetweenDraws) {
  const std::string a = twine::make_call_key();
  const std::string b = twine::make_call_key();
  for (const std::string& key : {a, b}) {
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(twine::kZ85Alphabet), std::string::npos) << key;
  }
  EXPECT_NE(a, b);
}

// The text is JSON-encoded, then its backslashes and single quotes are escaped so the JSON fits in
// a single-quoted script string given to JSON.parse; a lone backslash becomes the JSON "\\" and
// then "\\\\" in the script.
TEST(ScriptLiteral, WrapsTheJsonTextWithBackslashesAndSingleQuotesEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"windows", R"(JSON.parse('"windows"'))"},
      {"\\", R"(JSON.parse('"\\\\"'))"},
      {"'", R"x(JSON.parse('"\'"'))x"},
      {"a\"b", R"(JSON.parse('"a\\"b"'))"},
      {"", R"(JSON.parse('""'))"},
      {"line\n", R"(JSON.parse('"line\\n"'))"},
  };
  for (const auto& [text, literal] : cases) EXPECT_EQ(twine::script_literal(text), literal) << text;
  // JSON written over several lines keeps its line breaks as escapes inside the quotes.
  EXPECT_EQ(twine::json_text_literal("{\n\"a\":'x'}"), R"(JSON.parse('{\n"a":\'x\'}'))");
}

// Text that is not UTF-8 cannot become a JSON string, so the helper raises the runtime's fatal
// unwind; catching it lets the test read its message instead of ending the process.
TEST(ScriptLiteral, AValueThatCannotBeSerialisedStopsWithTheUnexpectedErrorMessage) {
  try {
    (void)twine::script_literal("not UTF-8: \xff");
    // Reached only when the call returned normally.
    ADD_FAILURE() << "no fatal stop";
  } catch (const tallywren::rt::FatalUnwind& stop) {
    EXPECT_TRUE(stop.message.starts_with("unexpected error value: ")) << stop.message;
  }
}

// The replacement contains the pattern itself, so rescanning inserted text would nest brackets or
// never end; the result shows each original occurrence replaced once. Text without the pattern
// comes back unchanged.
TEST(ScriptLiteral, ReplaceAllReplacesEveryOccurrenceAndDoesNotRescanTheValue) {
  EXPECT_EQ(twine::replace_all("a_X_b_X_", "_X_", "[_X_]"), "a[_X_]b[_X_]");
  EXPECT_EQ(twine::replace_all("none here", "_X_", "v"), "none here");
}

TEST(BridgeScript, RendersTheKeyAndOsNameAsLiteralsAndLeavesNoPlaceholder) {
  // Punctuation such as colon, plus, comment markers and angle brackets is chosen to show that key
  // characters pass into the script unescaped.
  const std::string key = "Tw1n.K3y:+=^!/*?&<>(";
  for (const tallywren::os::OsProfile* os : {&tallywren::os::kLinuxProfile, &tallywren::os::kWindowsProfile}) {
    const std::string script = twine::render_bridge_script(key, *os);
    // A leftover placeholder prefix of either kind would mean a substitution was missed for this
    // profile.
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
    EXPECT_EQ(script.find("__RAW_"), std::string::npos);
    // The key must appear exactly as script_literal would wrap it, with nothing inside the quotes
    // escaped.
    EXPECT_NE(script.find("JSON.parse('\"" + key + "\"')"), std::string::npos);
    EXPECT_NE(script.find(twine::script_literal(os->name)), std::string::npos);
    EXPECT_NE(script.find(twine::script_literal(twine::kChannelFetchCommand)), std::string::npos);
  }
  // The fetch command's length is pinned at thirty characters.
  EXPECT_EQ(twine::kChannelFetchCommand.size(), 30u);
}

// Every other group, the channel group included, must yield no page script at all.
TEST(PageScripts, OnlyPathEventAndWindowHaveAPageScript) {
  for (const char* group : {"path", "event", "window"}) {
    auto script = twine::builtin_group_page_script(group, twine::kListenersObjectId);
    ASSERT_TRUE(script.has_value()) << group;
    EXPECT_EQ(script->find("__TEMPLATE_"), std::string::npos) << group;
    EXPECT_EQ(script->find("__RAW_"), std::string::npos) << group;
  }
  for (const char* group : {"webview", "app", "resources", "image", "menu", "__TWINE_CHANNEL__"}) {
    EXPECT_FALSE(twine::builtin_group_page_script(group, twine::kListenersObjectId).has_value()) << group;
  }
  // The event script has to embed the listeners object id as a script literal.
  EXPECT_NE(
      twine::render_event_page_script(twine::kListenersObjectId).find(twine::script_literal(twine::kListenersObjectId)),
      std::string::npos);
}

TEST(PageScripts, InitScriptOrdersMessageRoadFreezeInternalsBridgeAndGroupsBehindTheOriginCheck) {
  // The bridge is inserted raw and last: a placeholder-like text inside it stays as it is.
  const std::string bridge = "/*BRIDGE __TEMPLATE_os_name__*/";
  // By position: the bridge text, the group scripts in order, a JSON text that appears as a
  // JSON.parse literal, the freeze flag, the two listener ids, the page origin and the
  // message-road script.
  twine::PageInitInputs in{bridge,
                           {"/*G1*/", "/*G2*/"},
                           R"({"pattern":"brownfield"})",
                           false,
                           twine::kListenersFunctionId,
                           twine::kListenersObjectId,
                           "https://app.example",
                           "/*ROAD*/"};
  const std::string plain = twine::render_page_init_script(in);
  // Everything of it sits inside the one check of the document's origin.
  EXPECT_TRUE(plain.starts_with("if (window.location.origin === \"https://app.example\") {\n")) << plain.substr(0, 80);
  EXPECT_TRUE(plain.ends_with("\n}\n"));
  // The engine's message road comes first: the bridge takes window.ipc when it starts.
  EXPECT_LT(plain.find("/*ROAD*/"), plain.find("__TWINE_INTERNALS__"));
  // Without the freeze flag no prototype freeze is emitted.
  EXPECT_EQ(plain.find("Object.freeze(Object.prototype)"), std::string::npos);
  const auto internals = plain.find("__TWINE_INTERNALS__");
  const auto at_bridge = plain.find(bridge);
  ASSERT_NE(internals, std::string::npos);
  ASSERT_NE(at_bridge, std::string::npos);
  EXPECT_LT(internals, at_bridge);
  EXPECT_LT(at_bridge, plain.find("/*G1*/"));
  EXPECT_LT(plain.find("/*G1*/"), plain.find("/*G2*/"));
  EXPECT_NE(plain.find(R"(JSON.parse('{"pattern":"brownfield"}'))"), std::string::npos);

  // With the flag set, the freeze must sit after the message road and before the internals.
  in.freeze_prototype = true;
  const std::string frozen = twine::render_page_init_script(in);
  const auto freeze = frozen.find("Object.freeze(Object.prototype)");
  ASSERT_NE(freeze, std::string::npos);
  EXPECT_LT(frozen.find("/*ROAD*/"), freeze);
  EXPECT_LT(freeze, frozen.find("__TWINE_INTERNALS__"));
}

}  // namespace
