// The window keys, their forms and defaults, and the JSON reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "app_context/window_definition_reader.h"

namespace {

using tallywren::AppPath;
using tallywren::WindowDefinition;
using Kind = tallywren::WindowDefinitionError::Kind;

// Each ASCII capital becomes a hyphen plus its lowercase letter, so "minWidth" gives "min-width".
// A name without capitals comes back unchanged, which the alias test uses to spot single-word
// keys.
std::string kebab(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Forms are listed in key order, each name followed by its aliases. An empty alias slot means no
// alias and is left out.
std::vector<std::string> all_forms() {
  std::vector<std::string> forms;
  for (const auto& k : tallywren::window_definition_keys()) {
    forms.emplace_back(k.name);
    for (auto a : k.aliases) {
      if (!a.empty()) forms.emplace_back(a);
    }
  }
  return forms;
}

TEST(WindowKeys, SixtyOneKeysInNinetySevenDistinctForms) {
  auto keys = tallywren::window_definition_keys();
  EXPECT_EQ(keys.size(), 61u);
  auto forms = all_forms();
  EXPECT_EQ(forms.size(), 97u);
  // If any form belonged to two keys, the set would drop the repeat and come out smaller than the
  // list.
  EXPECT_EQ(std::set<std::string>(forms.begin(), forms.end()).size(), forms.size());
}

TEST(WindowKeys, EveryMultiWordKeyHasItsHyphenatedAliasExceptWindowClassname) {
  for (const auto& k : tallywren::window_definition_keys()) {
    std::string hyphenated = kebab(k.name);
    // Single-word keys and windowClassname must leave the first alias slot empty. Every other key
    // must hold exactly its hyphenated form there.
    if (k.name == "windowClassname" || hyphenated == k.name) {
      EXPECT_TRUE(k.aliases[0].empty()) << k.name;
    } else {
      EXPECT_EQ(k.aliases[0], hyphenated) << k.name;
    }
    if (k.name == "disableInputAccessoryView") {
      EXPECT_EQ(k.aliases[1], "disable_input_accessory_view");
    } else {
      EXPECT_TRUE(k.aliases[1].empty()) << k.name;
    }
  }
}

TEST(WindowDefinitionReader, EveryFormIsRecognised) {
  // `null` may be the wrong type for a key, but never an unknown one.
  for (const auto& form : all_forms()) {
    // Each form is sent alone with a null value. A failure is allowed, but it must be about the
    // value, never an unrecognised key.
    auto r = tallywren::parse_window_definition(nlohmann::json{{form, nullptr}});
    if (!r.ok()) {
      EXPECT_NE(r.error().kind, Kind::UnknownKey) << form;
    }
  }
}

TEST(WindowDefinitionReader, ALabelOnlyDefinitionTakesEveryDefault) {
  auto r = tallywren::parse_window_definition_text(R"({"label": "settings"})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The default-constructed definition with only the label set must equal the parse. The explicit
  // checks below pin the default values themselves, which equality alone would not catch if the
  // reader and the constructor changed together.
  WindowDefinition expected;
  expected.label = "settings";
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(r->width, 800);
  EXPECT_EQ(r->height, 600);
  EXPECT_FALSE(r->center);
  EXPECT_TRUE(r->create);
  EXPECT_EQ(r->url, tallywren::PageAddress{AppPath{"index.html"}});
  EXPECT_EQ(r->title, "Twine");
  EXPECT_FALSE(r->devtools);
  EXPECT_TRUE(r->general_autofill_enabled);
}

TEST(WindowDefinitionReader, MainDefinitionDiffersFromTheDefaultsOnlyWhereItSetsValues) {
  WindowDefinition expected;
  // The C++ escape here and the JSON escape in the raw string below both yield the UTF-8 em dash.
  // The raw string keeps six characters that the reader must decode itself.
  expected.title = "Tallywren \u2014 Kestle";
  expected.width = 1100;
  expected.height = 780;
  expected.min_width = 420;
  expected.min_height = 600;
  expected.center = true;
  EXPECT_EQ(tallywren::main_window_definition(), expected);

  // The text mixes camel and hyphen forms in a shuffled order and sets label "main" and url
  // "index.html". Since it still equals a definition that leaves those two fields unset, those
  // must be their default values.
  auto r = tallywren::parse_window_definition_text(
      R"({"center": true, "min-height": 600, "minWidth": 420, "height": 780, "width": 1100,
          "title": "Tallywren \u2014 Kestle", "url": "index.html", "label": "main"})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, expected);
}

// Each case reads `text`; `check` looks at a success, `kind`/`key` describe a failure.
struct ReaderCase {
  // This is the case name printed with each failure.
  const char* name;
  std::string text;
  // An empty kind means the text must parse and `check` runs on the result. Otherwise `check` is
  // empty and the error must have this kind.
  std::optional<Kind> kind;
  // This is the key the error reports. For a failure named by an alias, it is the key's camel
  // name, so "min-width" reports "minWidth". It is empty for syntax and not-an-object errors.
  std::string key;
  std::function<void(const WindowDefinition&)> check;
};

TEST(WindowDefinitionReader, TableOfCases) {
  // Cases run in groups: accepted values, then key errors and value errors, then range bounds,
  // then numbers past a double's range, then whole-text errors. "same text twice" needs the text
  // reader, since a parsed object holds one member per name. A repeated member nested inside a
  // value is reported as an invalid value of the outer key.
  const std::vector<ReaderCase> cases = {
      {"x without y keeps only x",
       R"({"x": 10})",
       {},
       "",
       [](const WindowDefinition& d) {
         EXPECT_EQ(d.x, 10.0);
         // Nothing pairs x with y, so y stays empty when only x is given.
         EXPECT_FALSE(d.y);
       }},
      {"integers and floats are numbers",
       R"({"width": 1024.5, "max-height": 900})",
       {},
       "",
       [](const WindowDefinition& d) {
         // Sizes accept fractions as well as integers.
         EXPECT_EQ(d.width, 1024.5);
         EXPECT_EQ(d.max_height, 900.0);
       }},
      {"null is absent for an optional key",
       R"({"minWidth": null, "theme": null})",
       {},
       "",
       [](const WindowDefinition& d) {
         // For an optional key, null leaves the field empty instead of failing, unlike the "null
         // for a flag" case below.
         EXPECT_FALSE(d.min_width);
         EXPECT_FALSE(d.theme);
       }},
      {"underscore alias",
       R"({"disable_input_accessory_view": true})",
       {},
       "",
       [](const WindowDefinition& d) { EXPECT_TRUE(d.disable_input_accessory_view); }},
      {"hyphen alias",
       R"({"disable-input-accessory-view": true, "skip-taskbar": true})",
       {},
       "",
       [](const WindowDefinition& d) {
         EXPECT_TRUE(d.disable_input_accessory_view);
         EXPECT_TRUE(d.skip_taskbar);
       }},
      {"windowClassname",
       R"({"windowClassname": "TallywrenMain"})",
       {},
       "",
       [](const WindowDefinition& d) { EXPECT_EQ(d.window_classname, "TallywrenMain"); }},
      {"external url",
       R"({"url": "https://example.com/page"})",
       {},
       "",
       [](const WindowDefinition& d) {
         // A url with a scheme is stored as a Url in the variant; "pages/settings.html" in the
         // next case stays an app path.
         ASSERT_TRUE(std::holds_alternative<tallywren::Url>(d.url));
         EXPECT_EQ(std::get<tallywren::Url>(d.url).href(), "https://example.com/page");
       }},
      {"app path",
       R"({"url": "pages/settings.html"})",
       {},
       "",
       [](const WindowDefinition& d) { EXPECT_EQ(d.url, tallywren::PageAddress{AppPath{"pages/settings.html"}}); }},
      {"structured values",
       R"({"preventOverflow": {"width": 10, "height": 20},
          "backgroundColor": "#11223344", "trafficLightPosition": {"x": 1, "y": 2.5},
          "theme": "dark", "titleBarStyle": "overlay", "scrollBarStyle": "fluentOverlay",
          "backgroundThrottling": "suspend",
          "windowEffects": {"effects": ["mica", "blur"], "state": "active", "radius": 4, "color": [1, 2, 3]},
          "dataStoreIdentifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255],
          "proxyUrl": "socks5://127.0.0.1:9050", "devtools": false})",
       {},
       "",
       [](const WindowDefinition& d) {
         EXPECT_EQ(d.prevent_overflow, (tallywren::PreventOverflow{tallywren::OverflowMargin{10, 20}}));
         EXPECT_EQ(d.background_color, (tallywren::Color{0x11, 0x22, 0x33, 0x44}));
         EXPECT_EQ(d.traffic_light_position, (tallywren::LogicalPosition{1, 2.5}));
         EXPECT_EQ(d.theme, tallywren::Theme::Dark);
         EXPECT_EQ(d.title_bar_style, tallywren::TitleBarStyle::Overlay);
         EXPECT_EQ(d.scroll_bar_style, tallywren::ScrollBarStyle::FluentOverlay);
         EXPECT_EQ(d.background_throttling, tallywren::BackgroundThrottlingPolicy::Suspend);
         ASSERT_TRUE(d.window_effects);
         EXPECT_EQ(d.window_effects->effects, (std::vector<tallywren::WindowEffect>{tallywren::WindowEffect::Mica,
                                                                                    tallywren::WindowEffect::Blur}));
         EXPECT_EQ(d.window_effects->state, tallywren::WindowEffectState::Active);
         // A colour given as three components gets an alpha of 255.
         EXPECT_EQ(d.window_effects->color, (tallywren::Color{1, 2, 3, 255}));
         ASSERT_TRUE(d.data_store_identifier);
         // The identifier must hold exactly 16 bytes, and 255 is accepted as a byte; the
         // two-element array below is refused.
         EXPECT_EQ((*d.data_store_identifier)[15], 255);
         ASSERT_TRUE(d.proxy_url);
         EXPECT_EQ(d.proxy_url->href(), "socks5://127.0.0.1:9050");
         EXPECT_EQ(d.devtools, false);
       }},
      {"overflow guard as a flag",
       R"({"prevent-overflow": true})",
       {},
       "",
       [](const WindowDefinition& d) { EXPECT_EQ(d.prevent_overflow, tallywren::PreventOverflow{true}); }},

      {"hyphenated windowClassname is unknown",
       R"({"window-classname": "X"})",
       Kind::UnknownKey,
       "window-classname",
       {}},
      {"misspelt key is unknown", R"({"minwidth": 1})", Kind::UnknownKey, "minwidth", {}},
      {"both forms of one key", R"({"min-width": 420, "minWidth": 420})", Kind::DuplicateKey, "minWidth", {}},
      {"underscore and camel forms",
       R"({"disableInputAccessoryView": true, "disable_input_accessory_view": true})",
       Kind::DuplicateKey,
       "disableInputAccessoryView",
       {}},
      {"same text twice", R"({"width": 1, "width": 2})", Kind::DuplicateKey, "width", {}},
      {"repeated member inside a value",
       R"({"trafficLightPosition": {"x": 1, "x": 2, "y": 3}})",
       Kind::InvalidValue,
       "trafficLightPosition",
       {}},

      {"number as text", R"({"width": "800"})", Kind::InvalidValue, "width", {}},
      {"flag as number", R"({"center": 1})", Kind::InvalidValue, "center", {}},
      {"null for a flag", R"({"resizable": null})", Kind::InvalidValue, "resizable", {}},
      {"label as number", R"({"label": 5})", Kind::InvalidValue, "label", {}},
      {"unknown theme", R"({"theme": "blue"})", Kind::InvalidValue, "theme", {}},
      {"negative margin",
       R"({"preventOverflow": {"width": -1, "height": 0}})",
       Kind::InvalidValue,
       "preventOverflow",
       {}},
      {"position missing y", R"({"trafficLightPosition": {"x": 1}})", Kind::InvalidValue, "trafficLightPosition", {}},
      {"colour out of range", R"({"backgroundColor": [256, 0, 0]})", Kind::InvalidValue, "backgroundColor", {}},
      {"colour not hex", R"({"backgroundColor": "#12345g"})", Kind::InvalidValue, "backgroundColor", {}},
      {"short data store identifier",
       R"({"dataStoreIdentifier": [1, 2]})",
       Kind::InvalidValue,
       "dataStoreIdentifier",
       {}},
      {"proxy of another scheme", R"({"proxyUrl": "ftp://proxy.example:21"})", Kind::InvalidValue, "proxyUrl", {}},
      {"proxy that is no URL", R"({"proxyUrl": "proxy:80"})", Kind::InvalidValue, "proxyUrl", {}},
      {"unknown window effect",
       R"({"windowEffects": {"effects": ["glass"]}})",
       Kind::InvalidValue,
       "windowEffects",
       {}},

      {"sizes and positions at their bounds",
       R"({"x": -1000000, "y": 1000000, "width": 0, "max-height": 1000000,
          "trafficLightPosition": {"x": -3, "y": 0.5}})",
       {},
       "",
       [](const WindowDefinition& d) {
         // The bounds are inclusive: positions from -1e6 to 1e6, and sizes from 0 to 1e6. The
         // cases after this one each step just past a bound, and 4294967296 is refused by the same
         // position bound.
         EXPECT_EQ(d.x, -1e6);
         EXPECT_EQ(d.y, 1e6);
         EXPECT_EQ(d.width, 0);
         EXPECT_EQ(d.max_height, 1e6);
       }},
      {"huge width", R"({"width": 1e308})", Kind::InvalidValue, "width", {}},
      {"negative height", R"({"height": -1})", Kind::InvalidValue, "height", {}},
      {"negative least size", R"({"min-width": -0.5})", Kind::InvalidValue, "minWidth", {}},
      {"greatest size past the bound", R"({"maxHeight": 1000000.5})", Kind::InvalidValue, "maxHeight", {}},
      {"position past int range", R"({"x": 4294967296, "y": 0})", Kind::InvalidValue, "x", {}},
      {"position far negative", R"({"y": -1e9})", Kind::InvalidValue, "y", {}},
      {"nested position past the bound",
       R"({"trafficLightPosition": {"x": 1e300, "y": 0}})",
       Kind::InvalidValue,
       "trafficLightPosition",
       {}},

      // A number past a double's range is JSON, and an invalid value for every key.
      {"number past a double's range in a nested value",
       R"({"trafficLightPosition": {"x": 1e400, "y": 0}})",
       Kind::InvalidValue,
       "trafficLightPosition",
       {}},
      {"number past a double's range after good keys",
       R"({"label": "a", "min-width": -1e400, "height": 1})",
       Kind::InvalidValue,
       "minWidth",
       {}},
      {"unknown key with a number past a double's range", R"({"wide": 1e400})", Kind::UnknownKey, "wide", {}},
      {"unknown key before a number past a double's range",
       R"({"wide": 1, "width": 1e400})",
       Kind::UnknownKey,
       "wide",
       {}},
      {"repeated key with a number past a double's range",
       R"({"width": 1, "width": 1e400})",
       Kind::DuplicateKey,
       "width",
       {}},
      {"malformed after a number past a double's range", R"({"width": 1e400,})", Kind::Syntax, "", {}},
      {"a number past a double's range is no definition", "1e400", Kind::NotAnObject, "", {}},

      {"an array is no definition", R"([{"label": "main"}])", Kind::NotAnObject, "", {}},
      {"a text is no definition", R"("main")", Kind::NotAnObject, "", {}},
      {"malformed text", R"({"label": "main",})", Kind::Syntax, "", {}},
      {"trailing text", R"({"label": "main"} x)", Kind::Syntax, "", {}},
      // Read by length: a NUL ends nothing, and what follows it is still part of the text.
      {"NUL then a stray byte", std::string("{}\0\xff", 4), Kind::Syntax, "", {}},
      {"NUL after the object", std::string("{\"label\": \"main\"}\0x", 19), Kind::Syntax, "", {}},
      {"NUL inside a text", std::string("{\"label\": \"ma\0in\"}", 18), Kind::Syntax, "", {}},
      {"nested deeper than the bound",
       "{\"windowEffects\": " + std::string(200, '[') + std::string(200, ']') + "}",
       Kind::Syntax,
       "",
       {}},
      {"half a surrogate pair reads as U+FFFD",
       R"({"title": "a\ud800b\udc00"})",
       {},
       "",
       [](const WindowDefinition& d) {
         EXPECT_EQ(d.title,
                   "a\xef\xbf\xbd"
                   "b\xef\xbf\xbd");
       }},
  };
  for (const auto& c : cases) {
    auto r = tallywren::parse_window_definition_text(c.text);
    if (!c.kind) {
      // ASSERT stops the whole table at the first case whose success or failure is wrong. The kind
      // and key checks below use EXPECT, so the loop continues after a mismatch.
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
      c.check(*r);
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, *c.kind) << c.name << ": " << r.error().message;
    EXPECT_EQ(r.error().key, c.key) << c.name;
    // Every failure must carry a message, whatever its kind.
    EXPECT_FALSE(r.error().message.empty()) << c.name;
  }
}

TEST(WindowDefinitionReader, TheParsedObjectAndTheTextReadAlike) {
  const char* text = R"({"label": "a", "max-width": 900, "alwaysOnTop": true, "theme": "light"})";
  auto from_text = tallywren::parse_window_definition_text(text);
  // The object reader and the text reader must agree on the same input.
  auto from_json = tallywren::parse_window_definition(nlohmann::json::parse(text));
  ASSERT_TRUE(from_text.ok() && from_json.ok());
  EXPECT_EQ(*from_text, *from_json);

  // Two distinct member names that are forms of one key are caught even in a parsed object. The
  // message names the camel form in backticks.
  auto dup = tallywren::parse_window_definition(nlohmann::json{{"maxWidth", 1}, {"max-width", 2}});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().kind, Kind::DuplicateKey);
  EXPECT_EQ(dup.error().message, "duplicate field `maxWidth`");
}

TEST(WindowDefinitionReader, UnknownKeyErrorNamesTheKeyAndListsEveryForm) {
  auto r = tallywren::parse_window_definition_text(R"({"label": "main", "window-classname": "X"})");
  ASSERT_FALSE(r.ok());
  const std::string& m = r.error().message;
  // An rfind anchored at position 0 is a starts-with check. The list after the unknown form
  // follows key order, each form in backticks.
  EXPECT_EQ(m.rfind("unknown field `window-classname`, expected one of `label`, `create`, `url`, `userAgent`, "
                    "`user-agent`, ",
                    0),
            0u)
      << m;
  // Every form must appear in the list, not just the first few shown in the prefix.
  for (const auto& form : all_forms()) EXPECT_NE(m.find("`" + form + "`"), std::string::npos) << form;
}

TEST(WindowDefinitionReader, WrongTypeErrorNamesTheFormAndWhatWasExpected) {
  auto r = tallywren::parse_window_definition_text(R"({"min-width": "wide"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().key, "minWidth");
  // The message quotes the form as written, here "min-width", while the error key carries the
  // camel name. It also names the JSON type found.
  EXPECT_EQ(r.error().message, "invalid value for `min-width`: expected a number from 0 to 1000000, found string");
}

TEST(WindowDefinitionReader, OutOfRangeErrorNamesTheRangeAndTheValue) {
  auto r = tallywren::parse_window_definition_text(R"({"width": 1e308})");
  ASSERT_FALSE(r.ok());
  // The rejected value is printed as 1e+308. 1e400 has no double value at all, so the reader
  // reports it without showing a number.
  EXPECT_EQ(r.error().message, "invalid value for `width`: expected a number from 0 to 1000000, found 1e+308");
  auto far = tallywren::parse_window_definition_text(R"({"width":1e400})");
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error().message, "invalid value for `width`: a number beyond the range of a double");

  // A parsed object may hold what JSON text cannot.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // NaN and infinity can sit in an object built in code, though JSON text cannot express them.
    // Both must be refused and reported against "x".
    auto j = tallywren::parse_window_definition(nlohmann::json{{"x", bad}, {"y", 0}});
    ASSERT_FALSE(j.ok()) << bad;
    EXPECT_EQ(j.error().key, "x");
  }
}

TEST(WindowDefinitionReader, SyntaxErrorOnIllFormedUtf8QuotesNoRawBytes) {
  // The three texts hold a raw 0xFF in a value, a lead byte followed by "(" instead of a
  // continuation byte, and a sequence cut short inside a key.
  for (std::string text :
       {std::string("{\"label\": \xff}"), std::string("\xc3\x28"), std::string("{\"a\xe2\x82\": 1}")}) {
    auto r = tallywren::parse_window_definition_text(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::Syntax) << r.error().message;
    // Every byte of the message must be ASCII, so no ill-formed input is echoed raw.
    for (char c : r.error().message) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << r.error().message;
  }
  auto r = tallywren::parse_window_definition_text("{\"label\": \xff}");
  ASSERT_FALSE(r.ok());
  // The offending byte appears in the message as the escape \xFF instead.
  EXPECT_NE(r.error().message.find("\\xFF"), std::string::npos) << r.error().message;
}

}  // namespace
