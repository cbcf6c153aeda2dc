// The shell's JSON check: whole length, strict text, bounded depth, lone surrogates, members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_context/json_text.h"

namespace {

using tallywren::JsonFault;
using tallywren::scan_json_text;

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonText, AcceptsOneCompleteTextAndRefusesEverythingElse) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    JsonFault fault;
  };
  const std::vector<Case> cases = {
      {"{}", JsonFault::None},
      {" [ ] ", JsonFault::None},
      {R"("a")", JsonFault::None},
      {"0", JsonFault::None},
      {"-0.5e+3", JsonFault::None},
      {"\ttrue\r\n", JsonFault::None},
      {"null", JsonFault::None},
      {R"({"a":[1,{"b":null}],"c":"\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t"})", JsonFault::None},
      {"\"\xc3\xa9\xf0\x9f\x98\x80\"", JsonFault::None},
      {nested(128), JsonFault::None},

      {"", JsonFault::Syntax},
      {"  ", JsonFault::Syntax},
      {"{", JsonFault::Syntax},
      {R"({"a":1,})", JsonFault::Syntax},
      {"[1,]", JsonFault::Syntax},
      {"[1 2]", JsonFault::Syntax},
      {"1 2", JsonFault::Syntax},
      {"01", JsonFault::Syntax},
      {"1.", JsonFault::Syntax},
      {"-", JsonFault::Syntax},
      {".5", JsonFault::Syntax},
      {"1e", JsonFault::Syntax},
      {"tru", JsonFault::Syntax},
      {R"({"a" 1})", JsonFault::Syntax},
      {"{1:2}", JsonFault::Syntax},
      {R"({"a":1}})", JsonFault::Syntax},
      {"]", JsonFault::Syntax},
      {"[}", JsonFault::Syntax},
      {R"({"a"])", JsonFault::Syntax},
      {"\"\x01\"", JsonFault::Syntax},
      {R"("\q")", JsonFault::Syntax},
      {R"("\u12")", JsonFault::Syntax},
      {R"("\u12g4")", JsonFault::Syntax},
      {"\"abc", JsonFault::Syntax},
      {"\"abc\\", JsonFault::Syntax},
      {"{} x", JsonFault::Syntax},
      // A NUL ends nothing: what follows it is still part of the text.
      {"{}\0\xff"s, JsonFault::Syntax},
      {"{}\0"s, JsonFault::Syntax},
      {"\0{}"s, JsonFault::Syntax},
      {"\"a\0b\""s, JsonFault::Syntax},
      {"[1,\0]"s, JsonFault::Syntax},
      {"1\0);alert(1)//"s, JsonFault::Syntax},
      // UTF-8 strictly: a stray byte, an overlong form, an encoded surrogate, a cut sequence.
      {"\"\xff\"", JsonFault::Syntax},
      {"\"\xc0\x80\"", JsonFault::Syntax},
      {"\"\xed\xa0\x80\"", JsonFault::Syntax},
      {"\"\xe2\x82\"", JsonFault::Syntax},

      {nested(129), JsonFault::TooDeep},
      {"{\"a\":" + nested(200) + "}", JsonFault::TooDeep},
      {nested(100000), JsonFault::TooDeep},
      // Too deep and broken as well: broken counts.
      {std::string(200, '['), JsonFault::Syntax},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    const auto scan = scan_json_text(text);
    EXPECT_EQ(scan.fault, c.fault) << c.text.substr(0, 40) << ": " << scan.message;
    EXPECT_EQ(scan.message.empty(), c.fault == JsonFault::None) << c.text.substr(0, 40);
  }
}

TEST(JsonText, FaultsSayWhatAndWhere) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {std::string("{}\0\xff", 4), "bytes after the JSON text at byte 2"},
      {std::string("[\0]", 3), "a NUL byte at byte 1"},
      {std::string("\"a\0\"", 4), "a NUL byte at byte 2"},
      {"\"a\xff\"", "bytes that are not UTF-8 at byte 2"},
      {nested(129), "nested more than 128 levels deep"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(scan_json_text(text).message, c.message);
  }
  std::string shallow = nested(3);
  EXPECT_EQ(scan_json_text(shallow, 2).fault, JsonFault::TooDeep);
}

TEST(JsonText, LoneSurrogateEscapesReadAsReplacementCharacterInPlace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("\ud800")", R"("\ufffd")"},
      {R"("\uDBFFx")", R"("\ufffdx")"},
      {R"("\udc00")", R"("\ufffd")"},
      {R"("\ud800\ud800\udc00")", R"("\ufffd\ud800\udc00")"},
      {R"("\ud800\u0041")", R"("\ufffd\u0041")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("a\\ud800")", R"("a\\ud800")"},  // an escaped backslash, not an escape
      {R"({"\ud800":["\udfff"]})", R"({"\ufffd":["\ufffd"]})"},
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    EXPECT_TRUE(scan_json_text(text).ok()) << in;
    EXPECT_EQ(text, out);
  }
  EXPECT_EQ(tallywren::decode_json_string(R"("\ufffd-\ud83d\ude00-\u00e9-\"\\\/\b\f\n\r\t")"),
            "\xef\xbf\xbd-\xf0\x9f\x98\x80-\xc3\xa9-\"\\/\b\f\n\r\t");
  EXPECT_EQ(tallywren::decode_json_string(R"("\ud800")"), "\xef\xbf\xbd");
}

TEST(JsonText, TopLevelMembersAreTheirOwnBytesAndTheLastOfANameCounts) {
  std::string text = R"( { "a" : 1 , "b":[1,{"a":2}] ,"\u0061":"x", "deep":)" + nested(300) + R"(, "k":"v" } )";
  const auto scan = scan_json_text(text);
  EXPECT_EQ(scan.fault, JsonFault::TooDeep);
  EXPECT_EQ(scan.top, '{');
  ASSERT_EQ(scan.members.size(), 5u);
  EXPECT_EQ(scan.members[0].key, R"("a")");
  EXPECT_EQ(scan.members[0].value, "1");
  EXPECT_EQ(scan.members[1].value, R"([1,{"a":2}])");
  ASSERT_NE(scan.member("a"), nullptr);
  EXPECT_EQ(scan.member("a")->value, R"("x")");
  EXPECT_EQ(scan.member("deep")->value, nested(300));
  EXPECT_EQ(scan.member("k")->value, R"("v")");
  EXPECT_EQ(scan.member("c"), nullptr);

  std::string array = R"([{"a":1}])";
  const auto not_object = scan_json_text(array);
  EXPECT_EQ(not_object.top, '[');
  EXPECT_TRUE(not_object.members.empty());
}

}  // namespace
