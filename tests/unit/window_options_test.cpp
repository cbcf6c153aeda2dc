// What the shell makes of a window definition: native options, web-view attributes, the
// label check and the engine's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "app_context/window_definition_reader.h"
#include "shell/window_options.h"

namespace {

using tallywren::WindowDefinition;
using twine::WindowOptions;

// Parses a URL for a test case; a failed parse records a failure naming the text and returns a
// default Url, so the case still runs and then fails on its expected output.
tallywren::Url url(std::string_view text) {
  auto parsed = tallywren::parse_url(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : tallywren::Url{};
}

// A default-constructed WindowOptions and the options built from an empty definition carry the
// same title and class name, so a definition that names neither gets these.
TEST(WindowOptions, StockOptionsCarryTheShellsTitleAndClassName) {
  WindowOptions stock;
  EXPECT_EQ(stock.title, "Twine");
  EXPECT_EQ(stock.class_name, "Twine Window");
  EXPECT_EQ(twine::window_options_from_definition(WindowDefinition{}).class_name, "Twine Window");
  EXPECT_EQ(twine::window_options_from_definition(WindowDefinition{}).title, "Twine");
}

// The main definition's 1100 by 780 becomes inner_size, only the minimum limits 420 by 600 are set
// with both maxima left empty, and centring is used instead of a position.
TEST(WindowOptions, MainWindowIsCentredAtItsSizeWithALowerLimitOnly) {
  WindowOptions o = twine::window_options_from_definition(tallywren::main_window_definition());
  EXPECT_EQ(o.title, "Tallywren \u2014 Kestle");
  EXPECT_EQ(o.class_name, "Twine Window");
  EXPECT_EQ(o.inner_size, (tallywren::LogicalSize{1100, 780}));
  EXPECT_EQ(o.size_limits, (twine::SizeLimits{420, 600, std::nullopt, std::nullopt}));
  EXPECT_TRUE(o.center);
  EXPECT_FALSE(o.position);
  EXPECT_TRUE(o.resizable && o.maximizable && o.minimizable && o.closable);
  EXPECT_TRUE(o.decorations && o.shadow && o.visible && o.focused && o.focusable);
  // Every opt-in flag stays off for the main window.
  EXPECT_FALSE(o.transparent || o.fullscreen || o.maximized || o.always_on_top || o.skip_taskbar ||
               o.content_protected || o.visible_on_all_workspaces);
  EXPECT_FALSE(o.theme);
  EXPECT_FALSE(o.background_color);
  EXPECT_FALSE(o.prevent_overflow);
}

// A position is produced only from both coordinates: x alone or y alone leaves it empty, and x=10
// with y=20 gives {10, 20}.
TEST(WindowOptions, PositionOnlyWhenBothCoordinatesAreGiven) {
  WindowDefinition d;
  d.x = 10;
  EXPECT_FALSE(twine::window_options_from_definition(d).position);
  d.x.reset();
  d.y = 20;
  EXPECT_FALSE(twine::window_options_from_definition(d).position);
  d.x = 10;
  EXPECT_EQ(twine::window_options_from_definition(d).position, (tallywren::LogicalPosition{10, 20}));
}

TEST(WindowOptions, DefinitionFieldsReachTheOptions) {
  // JSON keys as the reader takes them: windowClassname becomes class_name, focus becomes focused,
  // the four-number backgroundColor becomes a Color and the width/height object becomes an
  // OverflowMargin.
  auto d = tallywren::parse_window_definition_text(
      R"({"windowClassname": "TallywrenMain", "theme": "dark", "focus": false, "contentProtected": true,
          "maxWidth": 2000, "backgroundColor": [1, 2, 3, 4], "preventOverflow": {"width": 5, "height": 6}})");
  // ASSERT rather than EXPECT, since *d below needs a successful parse.
  ASSERT_TRUE(d.ok()) << d.error().message;
  WindowOptions o = twine::window_options_from_definition(*d);
  EXPECT_EQ(o.class_name, "TallywrenMain");
  EXPECT_EQ(o.theme, tallywren::Theme::Dark);
  EXPECT_FALSE(o.focused);
  EXPECT_TRUE(o.content_protected);
  EXPECT_EQ(o.size_limits.max_width, 2000.0);
  EXPECT_EQ(o.background_color, (tallywren::Color{1, 2, 3, 4}));
  EXPECT_EQ(o.prevent_overflow, (tallywren::PreventOverflow{tallywren::OverflowMargin{5, 6}}));
}

TEST(WindowOptions, RoundingToPixelsIsNearestAndSaturatesInsteadOfOverflowing) {
  const double inf = std::numeric_limits<double>::infinity();
  // Halves round away from zero (1374.5 to 1375, -0.5 to -1, -3.5 to -4), magnitudes past
  // 1,000,000,000 clamp there, as do both infinities and 2^32, and NaN gives 0.
  const std::vector<std::pair<double, int>> cases = {{0, 0},
                                                     {1100, 1100},
                                                     {1374.5, 1375},
                                                     {-0.5, -1},
                                                     {2.4999, 2},
                                                     {-3.5, -4},
                                                     {1e308, 1'000'000'000},
                                                     {-1e308, -1'000'000'000},
                                                     {inf, 1'000'000'000},
                                                     {-inf, -1'000'000'000},
                                                     {std::nan(""), 0},
                                                     {4294967296.0, 1'000'000'000}};
  // The input is streamed on failure so the failing row can be told apart.
  for (const auto& [value, pixels] : cases) EXPECT_EQ(twine::round_to_pixels(value), pixels) << value;
}

TEST(WebviewAttributes, MainWindowOpensIndexHtmlWithAutoplay) {
  // The main window loads the app path index.html with autoplay and drag-and-drop on, while
  // incognito, proxy, data directory and extra browser arguments stay unset.
  twine::WebviewAttributes a = twine::webview_attributes_from_definition(tallywren::main_window_definition());
  EXPECT_EQ(a.url, tallywren::PageAddress{tallywren::AppPath{"index.html"}});
  EXPECT_TRUE(a.autoplay);
  EXPECT_TRUE(a.drag_drop_enabled);
  EXPECT_FALSE(a.incognito);
  EXPECT_FALSE(a.proxy_url);
  EXPECT_FALSE(a.data_directory);
  EXPECT_FALSE(a.additional_browser_args);
}

// The stock feature flag always leads; the autoplay policy follows only when autoplay is on; a
// proxy adds --proxy-server with the scheme's default port filled in (80 for http, 1080 for
// socks5); any extra arguments, even empty ones, replace the whole string.
TEST(BrowserArguments, StockArgumentsProxyAndReplacement) {
  const std::string stock = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  const std::string autoplay = " --autoplay-policy=no-user-gesture-required";
  struct Case {
    const char* name;
    bool autoplay;
    std::optional<std::string> proxy;
    std::optional<std::string> additional;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no proxy, no extra arguments", true, {}, {}, stock + autoplay},
      {"without autoplay", false, {}, {}, stock},
      {"http proxy", true, "http://proxy.local:3128", {}, stock + autoplay + " --proxy-server=http://proxy.local:3128"},
      {"http proxy on its default port",
       true,
       "http://proxy.local/",
       {},
       stock + autoplay + " --proxy-server=http://proxy.local:80"},
      {"socks5 proxy", true, "socks5://10.0.0.1:9050", {}, stock + autoplay + " --proxy-server=socks5://10.0.0.1:9050"},
      {"socks5 proxy without a port",
       true,
       "socks5://10.0.0.1",
       {},
       stock + autoplay + " --proxy-server=socks5://10.0.0.1:1080"},
      {"IPv6 proxy host", true, "http://[::1]:8080", {}, stock + autoplay + " --proxy-server=http://[::1]:8080"},
      {"extra arguments replace everything", true, "http://proxy.local:3128", "--lang=de", "--lang=de"},
      {"empty extra arguments still replace", true, {}, "", ""},
  };
  for (const auto& c : cases) {
    // Each case starts from default attributes, so only autoplay, proxy and extra arguments differ
    // between rows.
    twine::WebviewAttributes a;
    a.autoplay = c.autoplay;
    // The proxy text goes through url(), so a proxy that fails to parse fails the case.
    if (c.proxy) a.proxy_url = url(*c.proxy);
    a.additional_browser_args = c.additional;
    EXPECT_EQ(twine::browser_arguments(a), c.expected) << c.name;
  }
}

TEST(BrowserArguments, MainWindowStartsTheEngineWithTheStockPairAndTargetsItsRuntime) {
  // The main definition yields exactly the stock pair, and the runtime version the engine targets
  // is pinned.
  auto a = twine::webview_attributes_from_definition(tallywren::main_window_definition());
  EXPECT_EQ(
      twine::browser_arguments(a),
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required");
  EXPECT_EQ(twine::kTargetRuntimeVersion, "143.0.3650.58");
}

TEST(WindowLabel, OnlyLettersDigitsAndFourMarks) {
  // Labels may hold ASCII letters, digits and - / : _; the empty label passes too, while space,
  // dot, a non-ASCII letter, tab and asterisk fail with one fixed message.
  for (std::string_view ok : {"main", "Main-2", "a/b:c_d", ""}) {
    EXPECT_TRUE(twine::check_window_label(ok).ok()) << ok;
  }
  for (std::string_view bad : {"main window", "a.b", "caf\u00e9", "tab\t", "a*"}) {
    auto s = twine::check_window_label(bad);
    ASSERT_FALSE(s.ok()) << bad;
    EXPECT_EQ(s.error().message, "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
}

TEST(EngineSettings, LanguageFromTheUserInterfaceLocaleName) {
  // Underscores become hyphens and anything from '.' or '@' on is dropped, so de_CH.UTF-8 gives
  // de-CH; C, POSIX, C.UTF-8 and the empty name give no language.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"en-US", "en-US"},        {"fr", "fr"},        {"de_CH.UTF-8", "de-CH"},
      {"sr_RS@latin", "sr-RS"},  {"C", std::nullopt}, {"POSIX", std::nullopt},
      {"C.UTF-8", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(twine::engine_language(name), expected) << name;
}

TEST(EngineSettings, UserDataFolderBelowLocalAppDataUnlessAbsolute) {
  const std::string local = "/home/ann/.local/share";
  // No folder gives an empty string, a relative folder is joined under the local path with '/',
  // and an absolute folder is kept unchanged.
  EXPECT_EQ(twine::user_data_folder(std::nullopt, local), "");
  EXPECT_EQ(twine::user_data_folder("profile", local), "/home/ann/.local/share/profile");
  EXPECT_EQ(twine::user_data_folder("Tallywren/web", local), "/home/ann/.local/share/Tallywren/web");
  EXPECT_EQ(twine::user_data_folder("/srv/profile", local), "/srv/profile");
}

}  // namespace
