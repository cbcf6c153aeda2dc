// The shell's JSON check: whole length, strict text, bounded depth, lone surrogates, members.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/window_definition_reader.h"
#include "base/json_text.h"

namespace {

using tallywren::JsonFault;
using tallywren::scan_json_text;
using tallywren::scan_json_view;

// Builds `depth` opening brackets, then `inner`, then as many closing brackets; for example,
// nested(2, "1") gives "[[1]]". Each bracket is one level, so nested(128) is the deepest text the
// cases below accept and nested(129) is one level past it.
std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Each case pairs a whole input with the one fault the scan must report, where None means the text
// passes.
TEST(JsonText, AcceptsOneCompleteTextAndRefusesEverythingElse) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    JsonFault fault;
  };
  // Inputs built with the s suffix keep their embedded NULs and what follows them, because the
  // string's length comes from the literal and not from the first NUL.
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
  // The case is copied into a mutable string because scan_json_text may rewrite its argument in
  // place, as the surrogate test below relies on.
  for (const auto& c : cases) {
    std::string text = c.text;
    const auto scan = scan_json_text(text);
    EXPECT_EQ(scan.fault, c.fault) << c.text.substr(0, 40) << ": " << scan.message;
    // The message is empty exactly when there is no fault, so every refused text carries a
    // description.
    EXPECT_EQ(scan.message.empty(), c.fault == JsonFault::None) << c.text.substr(0, 40);
  }
}

// Positions are zero-based byte offsets into the text: in "{}\0\xff" the value ends after byte 1,
// so the trailing bytes begin at byte 2.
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
  // The second argument lowers the depth limit: three levels against a limit of 2 is TooDeep.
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
      {R"(["\"", "\udc00", "\\\ud800\\"])", R"(["\"", "\ufffd", "\\\ufffd\\"])"},
      {R"({"\ud800":["\udfff"]})", R"({"\ufffd":["\ufffd"]})"},
  };
  for (const auto& [in, out] : cases) {
    // The view scan only reports them; the repair and the in-place scan rewrite them.
    const tallywren::JsonScan view = scan_json_view(in);
    EXPECT_TRUE(view.ok()) << in;
    // The flag is set exactly in the cases whose repaired form differs from the input.
    EXPECT_EQ(view.lone_surrogates, in != out) << in;
    std::string repaired = in;
    tallywren::replace_lone_surrogates(repaired);
    EXPECT_EQ(repaired, out);
    std::string text = in;
    EXPECT_TRUE(scan_json_text(text).ok()) << in;
    EXPECT_EQ(text, out);
  }
  // A value cut from a text is repaired alike, whatever came before it.
  const std::string object = R"({"a":"\"\ud800","b":["\udbff",{"\udc00":1}]})";
  // The member's value is a view into `object`, so it is copied before the in-place repair. It
  // starts at "[", after an escaped quote and a lone surrogate in member "a", so the repair must
  // not depend on what preceded the cut.
  std::string b(scan_json_view(object).member("b")->value);
  tallywren::replace_lone_surrogates(b);
  EXPECT_EQ(b, R"(["\ufffd",{"\ufffd":1}])");
  EXPECT_EQ(tallywren::decode_json_string(R"("\ufffd-\ud83d\ude00-\u00e9-\"\\\/\b\f\n\r\t")"),
            "\xef\xbf\xbd-\xf0\x9f\x98\x80-\xc3\xa9-\"\\/\b\f\n\r\t");
  // A lone surrogate decodes to U+FFFD rather than failing.
  EXPECT_EQ(tallywren::decode_json_string(R"("\ud800")"), "\xef\xbf\xbd");
}

TEST(JsonText, TopLevelMembersAreTheirOwnBytesAndTheLastOfANameCounts) {
  const std::string text = R"( { "a" : 1 , "b":[1,{"a":2}] ,"\u0061":"x", "deep":)" + nested(300) + R"(, "k":"v" } )";
  const auto scan = scan_json_view(text);
  // Every key and value is a view that lies inside `text`, so the scan copies no bytes.
  for (const auto& m : scan.members) {
    EXPECT_GE(m.key.data(), text.data());
    EXPECT_LE(m.value.data() + m.value.size(), text.data() + text.size());
  }
  // The depth fault inside "deep" does not stop the top-level member list: the members after it,
  // up to "k", are still recorded.
  EXPECT_EQ(scan.fault, JsonFault::TooDeep);
  EXPECT_EQ(scan.top, '{');
  ASSERT_EQ(scan.members.size(), 5u);
  // Keys are kept as raw bytes, quotes included, while member() matches by decoded name.
  EXPECT_EQ(scan.members[0].key, R"("a")");
  EXPECT_EQ(scan.members[0].value, "1");
  EXPECT_EQ(scan.members[1].value, R"([1,{"a":2}])");
  ASSERT_NE(scan.member("a"), nullptr);
  EXPECT_EQ(scan.member("a")->value, R"("x")");
  // The value spans the whole 300-level array even though the depth fault was raised inside it.
  EXPECT_EQ(scan.member("deep")->value, nested(300));
  EXPECT_EQ(scan.member("k")->value, R"("v")");
  EXPECT_EQ(scan.member("c"), nullptr);

  // Only a top-level object yields members. An object nested inside an array gives none.
  const auto not_object = scan_json_view(R"([{"a":1}])");
  EXPECT_EQ(not_object.top, '[');
  EXPECT_TRUE(not_object.members.empty());
}

TEST(JsonText, AScanForNamedMembersKeepsTheLastOfEachAndNothingElse) {
  std::string text = R"({"a":1,"b":2,"\u0061":3,"x":4,)";
  for (int i = 0; i < 1000; ++i) text += R"("b":)" + std::to_string(i) + R"(,"other":0,)";
  text += R"("a\u0000":5,"c":)" + nested(300) + "}";
  const std::string_view wanted[] = {"a", "b", "c", "missing"};
  // With a list of wanted names, only members with those names are kept, one per name, and each
  // time a name reappears the later member replaces the earlier one.
  const auto scan = scan_json_view(text, tallywren::kJsonMaxDepth, wanted);
  EXPECT_EQ(scan.fault, JsonFault::TooDeep);
  // Three members remain: "a", "b" and "c". "x" and "other" are not wanted, and "missing" does not
  // occur in the text.
  ASSERT_EQ(scan.members.size(), 3u);
  EXPECT_EQ(scan.member("a")->value, "3");
  // The 1000 repeats of "b" run from 0 to 999, and the last one is kept.
  EXPECT_EQ(scan.member("b")->value, "999");
  EXPECT_EQ(scan.member("c")->value, nested(300));
  EXPECT_EQ(scan.member("x"), nullptr);
  EXPECT_EQ(scan.member("missing"), nullptr);
  // The same members as the whole scan finds, by name.
  const auto whole = scan_json_view(text);
  for (std::string_view name : wanted) {
    const auto* w = whole.member(name);
    const auto* f = scan.member(name);
    ASSERT_EQ(w == nullptr, f == nullptr) << name;
    if (w) {
      // Equal data pointers show that both scans point at the same bytes of `text`, not at equal
      // copies.
      EXPECT_EQ(w->value.data(), f->value.data()) << name;
    }
  }
}

TEST(JsonText, ABoundedDecodeWritesAtMostTheBoundAndCutsNoCharacter) {
  // "a", raw and escaped U+00E9, a surrogate pair, raw U+20AC, an escaped newline.
  const std::string token =
      "\"a\xc3\xa9"
      R"(\u00e9\ud83d\ude00)"
      "\xe2\x82\xac\\n\"";
  const std::string whole = tallywren::decode_json_string(token);
  ASSERT_EQ(whole, "a\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80\xe2\x82\xac\n");
  // These are the decoded byte counts at each character boundary: a ends at 1, each é adds 2 (3
  // and 5), the emoji adds 4 (9), the euro sign adds 3 (12), and the newline adds 1 (13).
  const std::vector<std::size_t> ends = {0, 1, 3, 5, 9, 12, 13};  // where a character ends
  // The bound runs one past the full size, to check that a generous bound yields the whole string.
  for (std::size_t bound = 0; bound <= whole.size() + 1; ++bound) {
    std::size_t expected = 0;
    for (std::size_t end : ends) {
      // The expected length is the largest boundary not above the bound. For bound 7 it is 5, so
      // the four-byte emoji is dropped whole rather than cut after two bytes.
      if (end <= bound) expected = end;
    }
    EXPECT_EQ(tallywren::decode_json_string(token, bound), whole.substr(0, expected)) << bound;
  }
  // The output, and what is set aside for it, follow the bound and not the token.
  const std::string long_token = "\"" + std::string(1 << 20, 'x') + "\"";
  const std::string prefix = tallywren::decode_json_string(long_token, 16);
  EXPECT_EQ(prefix, std::string(16, 'x'));
  // A capacity under 64 for a token of 1<<20 bytes shows that the output is reserved by the bound,
  // not by the token's length.
  EXPECT_LT(prefix.capacity(), 64u);
}

// Numbers of the grammar that a double cannot hold (no value), or holds only as zero.
struct FarNumber {
  std::string text;
  // Empty means a reader of doubles must refuse the number. A value is the double it must produce
  // instead.
  std::optional<double> as_double;
};

std::vector<FarNumber> far_numbers() {
  return {
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"4e332", std::nullopt},
      {"1E+309", std::nullopt},
      {"0.1e310", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
      {std::string(400, '9'), std::nullopt},
      {"-1" + std::string(400, '0'), std::nullopt},
      // Underflow is no error: the nearest double, zero.
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
  };
}

TEST(JsonText, NumbersPastADoublesRangeAreTextToTheScanAndInvalidValuesToAReaderOfDoubles) {
  for (const FarNumber& n : far_numbers()) {
    // The scan takes them as text: the bytes go on as they came.
    for (const std::string& text : {n.text, " " + n.text, "[" + n.text + "]"}) {
      EXPECT_TRUE(scan_json_view(text).ok()) << text;
    }
    const std::string member = R"({"width":)" + n.text + "}";
    const auto scan = scan_json_view(member);
    ASSERT_TRUE(scan.ok()) << n.text;
    // The member value is the number's original text, byte for byte.
    EXPECT_EQ(scan.member("width")->value, n.text);

    // nlohmann refuses an overflow for its own reason and reads an underflow as zero.
    if (n.as_double) {
      EXPECT_EQ(nlohmann::json::parse(n.text).get<double>(), *n.as_double) << n.text;
    } else {
      // parse must throw here. If it returns, ADD_FAILURE records the value it produced, and only
      // an out_of_range with id 406 counts as the expected refusal.
      try {
        ADD_FAILURE() << n.text << " read as " << nlohmann::json::parse(n.text).dump();
      } catch (const nlohmann::json::out_of_range& e) {
        EXPECT_EQ(e.id, 406) << n.text;
      }
    }

    // The window definition reader must give the same verdict as nlohmann: it accepts an underflow
    // as its double and refuses an overflow as InvalidValue, naming the key "width".
    auto definition = tallywren::parse_window_definition_text(member);
    if (n.as_double) {
      ASSERT_TRUE(definition.ok()) << n.text << ": " << definition.error().message;
      EXPECT_EQ(definition->width, *n.as_double);
    } else {
      ASSERT_FALSE(definition.ok()) << n.text;
      EXPECT_EQ(definition.error().kind, tallywren::WindowDefinitionError::Kind::InvalidValue) << n.text;
      EXPECT_EQ(definition.error().key, "width") << n.text;
    }
  }
}

}  // namespace
