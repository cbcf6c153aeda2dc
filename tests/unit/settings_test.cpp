// The compiled-in settings and the page-address rule.
#include <gtest/gtest.h>

#include "app_context/app_context.h"
#include "app_context/settings.h"
#include "support/child_process.h"

namespace {

using tallywren::AppPath;
using tallywren::PageAddress;
using tallywren::Url;

// Parses the text and records a test failure if it is not a URL. It then returns a default Url so
// the test goes on and fails on its later checks instead.
Url url(std::string_view text) {
  auto parsed = tallywren::parse_url(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : Url{};
}

TEST(AppSettings, CarryThisClientsIdentityWindowAndAddress) {
  tallywren::AppSettings s = tallywren::build_app_settings();
  EXPECT_EQ(s.product_name, "Tallywren");
  EXPECT_EQ(s.app_version, "0.1.0");
  EXPECT_EQ(s.app_identifier, "com.brindlemoor.tallywren");
  ASSERT_EQ(s.windows.size(), 1u);
  EXPECT_EQ(s.windows[0], tallywren::main_window_definition());
  ASSERT_TRUE(s.frontend_address.has_value());
  // Both sides are parsed and compared through href(), so the compiled-in TW_FRONTEND_URL literal
  // and the stored address are normalised alike.
  EXPECT_EQ(s.frontend_address->href(), url(TW_FRONTEND_URL).href());
  // Every command group will find no section and so receive JSON null.
  EXPECT_TRUE(s.command_group_settings.empty());
  EXPECT_EQ(s.command_group_settings.size(), 0u);
  EXPECT_EQ(s.command_group_settings.find("window"), s.command_group_settings.end());
}

TEST(AppSettings, SecurityIsAllOffOrEmpty) {
  const tallywren::SecuritySettings sec = tallywren::build_app_settings().security;
  EXPECT_FALSE(sec.content_policy);
  EXPECT_FALSE(sec.dev_content_policy);
  EXPECT_FALSE(sec.header_overrides);
  EXPECT_TRUE(sec.capabilities.empty());
  EXPECT_FALSE(sec.keep_content_policy_unmodified);
  EXPECT_FALSE(sec.asset_protocol.enabled);
  EXPECT_TRUE(sec.asset_protocol.allowed_paths.empty());
  EXPECT_EQ(sec.pattern, tallywren::BridgePattern::Brownfield);
  EXPECT_FALSE(sec.freeze_prototype);
}

TEST(AppSettings, BundleHoldsThePackagingValuesAndASilentDownloadBootstrapper) {
  const tallywren::BundleSettings b = tallywren::build_app_settings().bundle;
  // The icon list is compared in order, with the high-density 128x128@2x entry between 128x128 and
  // the platform icon files.
  EXPECT_EQ(b.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico"}));
  // webview_runtime_mode is a variant. get_if returns null for any other alternative, so the
  // ASSERT stops the test before `mode` is dereferenced.
  const auto* mode = std::get_if<tallywren::DownloadBootstrapper>(&b.webview_runtime_mode);
  ASSERT_NE(mode, nullptr);
  EXPECT_TRUE(mode->silent);
  // A download bootstrapper names no runtime folder.
  EXPECT_EQ(tallywren::fixed_runtime_folder(b.webview_runtime_mode), std::nullopt);
  EXPECT_EQ(b.rpm_release, "1");
  EXPECT_EQ(b.macos_minimum_system_version, "10.13");
  EXPECT_EQ(b.dmg.window_size.width, 660u);
  EXPECT_EQ(b.dmg.window_size.height, 400u);
  EXPECT_EQ(b.dmg.app_position.x, 180u);
  EXPECT_EQ(b.dmg.app_position.y, 170u);
  EXPECT_EQ(b.dmg.applications_folder_position.x, 480u);
  EXPECT_EQ(b.dmg.applications_folder_position.y, 170u);
  EXPECT_EQ(b.ios_minimum_system_version, "14.0");
  EXPECT_EQ(b.android_min_sdk_version, 24u);
}

TEST(AppSettings, OnlyTheFixedRuntimeModeNamesAFolder) {
  using namespace tallywren;
  // A FixedRuntime yields its folder text unchanged, with no path handling applied to it.
  EXPECT_EQ(fixed_runtime_folder(FixedRuntime{"C:\\runtime"}), std::optional<std::string_view>("C:\\runtime"));
  for (const WebViewRuntimeMode& mode : std::vector<WebViewRuntimeMode>{SkipRuntime{}, DownloadBootstrapper{},
                                                                        EmbedBootstrapper{}, OfflineInstaller{}}) {
    // On failure, index() reports which alternative of the variant produced a folder.
    EXPECT_EQ(fixed_runtime_folder(mode), std::nullopt) << mode.index();
  }
}

TEST(PageAddress, MainWindowOpensExactlyTheFrontEndAddress) {
  tallywren::AppSettings s = tallywren::build_app_settings();
  Url local = url("http://twine.localhost/");
  // The main window's address is resolved with the compiled-in front end as the base, and the
  // result must be exactly the front-end address.
  auto resolved = tallywren::resolve_page_address(s.windows[0].url, s.frontend_address, local);
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_EQ(resolved->href(), url(TW_FRONTEND_URL).href());
}

struct PageCase {
  const char* name;
  PageAddress address;
  // nullopt means there is no front end, so the local origin becomes the base.
  std::optional<std::string> frontend;
  std::string expected_href;
};

TEST(PageAddress, ResolvesAppPathsAgainstTheBaseAndLeavesExternalUrlsAlone) {
  const std::string local = "http://twine.localhost/";
  // "index.html" alone stands for the base itself, query included. Any other app path is a
  // relative reference: against ".../desktop" it replaces the last segment, so it lands at the
  // host root, while against ".../desktop/" it lands below that folder. "index.html?x=1" is not
  // the exact name, so it resolves like any other path, and an external URL ignores the base.
  const std::vector<PageCase> cases = {
      {"index.html is the base itself", AppPath{"index.html"}, "https://app.tallywren.com/desktop",
       "https://app.tallywren.com/desktop"},
      {"index.html keeps the base's query", AppPath{"index.html"}, "https://app.tallywren.com/desktop?a=1",
       "https://app.tallywren.com/desktop?a=1"},
      {"bare file name goes under the host root, not below /desktop", AppPath{"settings.html"},
       "https://app.tallywren.com/desktop", "https://app.tallywren.com/settings.html"},
      {"near miss of index.html resolves like any path", AppPath{"index.html?x=1"}, "https://app.tallywren.com/desktop",
       "https://app.tallywren.com/index.html?x=1"},
      {"a base ending in / keeps its folder", AppPath{"page.html"}, "https://app.tallywren.com/desktop/",
       "https://app.tallywren.com/desktop/page.html"},
      {"absent front end falls back to the local origin", AppPath{"index.html"}, std::nullopt, local},
      {"absent front end resolves below the local origin", AppPath{"a/b.html"}, std::nullopt,
       "http://twine.localhost/a/b.html"},
      {"external URL is used unchanged", PageAddress{url("https://example.com/x?y#z")},
       "https://app.tallywren.com/desktop", "https://example.com/x?y#z"},
  };
  for (const auto& c : cases) {
    std::optional<Url> frontend;
    if (c.frontend) frontend = url(*c.frontend);
    auto resolved = tallywren::resolve_page_address(c.address, frontend, url(local));
    ASSERT_TRUE(resolved.ok()) << c.name;
    EXPECT_EQ(resolved->href(), c.expected_href) << c.name;
  }
}

TEST(PageAddress, AnAppPathThatCannotBeResolvedIsAnError) {
  // A base with an opaque path takes no relative reference.
  auto resolved = tallywren::resolve_page_address(AppPath{"page.html"}, url("mailto:someone@example.com"),
                                                  url("http://twine.localhost/"));
  // A mailto: base cannot take the relative reference "page.html", so the resolution fails instead
  // of producing an address.
  EXPECT_FALSE(resolved.ok());
}

TEST(AppSettings, AFrontEndLiteralThatDoesNotParseIsAFatalStop) {
  // The bad literal stops the whole process, so it is tested in a separate test binary and checked
  // from outside.
  auto r = twtest::run_child({twtest::binary_path("tests/settings_bad_frontend")});
  // The child must have ended by exiting before its exit code means anything. The test expects
  // 101, stderr text naming the settings source and the "unexpected error value" line, and an
  // empty stdout.
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.err.find("thread 'main' (1) stopped at src/app_context/settings.cpp:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nunexpected error value: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
