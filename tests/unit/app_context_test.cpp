// The compiled-in application context record and its hash-keyed maps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app_context/app_context.h"
#include "app_context/command_group_settings.h"
#include "base/hash_keys.h"

namespace {

using namespace tallywren;

// The build takes the asset table; an empty one is enough for checking the compiled-in values.
TEST(AppContext, RecordHoldsThisClientsValues) {
  const AppContext ctx = build_app_context(make_empty_asset_table());
  const std::vector<std::pair<std::string, std::string>> fields = {
      {ctx.settings.product_name, "Tallywren"},
      {ctx.settings.app_version, "0.1.0"},
      {ctx.settings.app_identifier, "com.brindlemoor.tallywren"},
      {ctx.package.name, "Tallywren"},
      {std::string(ctx.package.authors), ""},
      {std::string(ctx.package.description), "Tallywren Desktop \xE2\x80\x94 Kestle, your AI accountant"},
      {std::string(ctx.package.package_name), "tallywren-desktop"},
      {std::string(bridge_pattern_json(ctx.bridge_pattern)), R"({"pattern":"brownfield"})"},
  };
  for (const auto& [actual, expected] : fields) EXPECT_EQ(actual, expected);

  EXPECT_EQ(ctx.package.version, (SemanticVersion{0, 1, 0, "", ""}));
  // The authors text is present but empty; the constant texts are referred to in place.
  EXPECT_EQ(ctx.package.authors.data(), kPackageAuthors);
  EXPECT_EQ(ctx.package.description.data(), kPackageDescription);
  EXPECT_EQ(ctx.package.package_name.data(), kPackageName);
  EXPECT_NE(ctx.package.name.data(), ctx.settings.product_name.data());  // its own copy

  EXPECT_EQ(nlohmann::json::parse(bridge_pattern_json(ctx.bridge_pattern)),
            nlohmann::json({{"pattern", "brownfield"}}));
  EXPECT_EQ(ctx.bridge_pattern, BridgePattern::Brownfield);
  EXPECT_FALSE(ctx.app_icon.has_value());
  EXPECT_FALSE(ctx.global_api_scripts.has_value());
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  // The icon is 32 × 32 pixels at four bytes each, so 4096 bytes, viewed in place over
  // kDefaultWindowIconRgba.
  EXPECT_EQ(ctx.default_window_icon->width, 32u);
  EXPECT_EQ(ctx.default_window_icon->height, 32u);
  EXPECT_EQ(ctx.default_window_icon->rgba.size(), 4096u);
  EXPECT_EQ(ctx.default_window_icon->rgba.data(), kDefaultWindowIconRgba);
  // The context holds the table through a pointer and dispatches through kAssetOps.
  ASSERT_NE(ctx.assets.table, nullptr);
  EXPECT_EQ(ctx.assets.ops, &kAssetOps);
}

TEST(AppContext, EmptyAssetTableFindsNothing) {
  const AppContext ctx = build_app_context(make_empty_asset_table());
  for (const char* path : {"index.html", "", "/", "assets/index.js", "favicon.ico"}) {
    EXPECT_FALSE(ctx.assets.get(path).has_value()) << path;
    // A miss yields an empty range both ways: size zero, and begin equal to end.
    EXPECT_EQ(ctx.assets.csp_hashes(path).size(), 0u) << path;
    EXPECT_EQ(ctx.assets.csp_hashes(path).begin(), ctx.assets.csp_hashes(path).end()) << path;
  }
  EXPECT_TRUE(ctx.assets.iter().empty());
  // Both empty maps carry the table's fixed key.
  EXPECT_EQ(ctx.assets.table->files.hash_key, kEmptyAssetMapKey);
  EXPECT_EQ(ctx.assets.table->page_hashes.hash_key, kEmptyAssetMapKey);
}

TEST(AppContext, OnAppSetupChangesNothingHoweverOftenItRuns) {
  const AppContext ctx = build_app_context(make_empty_asset_table());
  AssetTable before;
  // The table block is snapshotted as raw bytes, then compared after five on_app_setup calls with
  // a null argument.
  std::memcpy(&before, ctx.assets.table.get(), sizeof before);
  for (int i = 0; i < 5; ++i) ctx.assets.on_app_setup(nullptr);
  EXPECT_EQ(std::memcmp(&before, ctx.assets.table.get(), sizeof before), 0);
  EXPECT_FALSE(ctx.assets.get("index.html").has_value());
  EXPECT_TRUE(ctx.assets.iter().empty());
}

// Every part of two records, except what is keyed per map.
void expect_same_apart_from_hash_keys(const AppContext& a, const AppContext& b) {
  EXPECT_EQ(a.settings.product_name, b.settings.product_name);
  EXPECT_EQ(a.settings.app_version, b.settings.app_version);
  EXPECT_EQ(a.settings.app_identifier, b.settings.app_identifier);
  EXPECT_EQ(a.package.name, b.package.name);
  EXPECT_EQ(a.package.version, b.package.version);
  EXPECT_EQ(a.package.authors, b.package.authors);
  EXPECT_EQ(a.package.description, b.package.description);
  EXPECT_EQ(a.package.package_name, b.package.package_name);
  EXPECT_EQ(a.app_icon, b.app_icon);
  EXPECT_EQ(a.default_window_icon->rgba.data(), b.default_window_icon->rgba.data());
  EXPECT_EQ(a.bridge_pattern, b.bridge_pattern);
  EXPECT_EQ(a.assets.ops, b.assets.ops);
  EXPECT_NE(a.assets.table.get(), b.assets.table.get());  // each record owns its own block
  EXPECT_EQ(std::memcmp(a.assets.table.get(), b.assets.table.get(), sizeof(AssetTable)), 0);
  EXPECT_EQ(a.global_api_scripts, b.global_api_scripts);
}

// The settings' keyed map: equal contents, each record with keys of its own.
template <class Settings>
void expect_own_hash_keys(const Settings& a, const Settings& b) {
  // This checks only when the Settings type has a command_group_settings member. For any other
  // type the helper checks nothing.
  if constexpr (requires { a.command_group_settings; }) {
    EXPECT_EQ(a.command_group_settings, b.command_group_settings);
    // Equal contents, but each build draws its own keys for its map.
    EXPECT_NE(hash_keys_of(a.command_group_settings), hash_keys_of(b.command_group_settings));
  }
}

TEST(AppContext, TwoBuildsDifferOnlyInTheirHashKeys) {
  const AppContext a = build_app_context(make_empty_asset_table());
  const AppContext b = build_app_context(make_empty_asset_table());
  expect_same_apart_from_hash_keys(a, b);
  expect_own_hash_keys(a.settings, b.settings);
}

// next_hash_keys raises k0 by one per call on a thread and keeps k1 as that thread's seed.
// Constructing the map uses one draw, so the map's k0 is first + 1 and the next draw is first + 2.
TEST(HashKeys, EachMapOnAThreadTakesTheNextKeyAndEachThreadItsOwnSeed) {
  const SipKey first = next_hash_keys();
  const CommandGroupSettings map;
  const SipKey third = next_hash_keys();
  EXPECT_EQ(hash_keys_of(map).k0, first.k0 + 1);
  EXPECT_EQ(hash_keys_of(map).k1, first.k1);
  EXPECT_EQ(third.k0, first.k0 + 2);

  SipKey other_thread{};
  std::thread([&] { other_thread = next_hash_keys(); }).join();
  // A new thread starts from its own seed, so its k1 differs.
  EXPECT_NE(other_thread.k1, first.k1);  // 2^-64 odds of a false alarm
}

TEST(HashKeys, KeyedMapFindsIteratesAndCopiesWithItsKeys) {
  CommandGroupSettings map;
  EXPECT_TRUE(map.empty());
  map.emplace("window", nlohmann::json{{"enabled", true}});
  map.emplace("path", nlohmann::json::object());
  EXPECT_EQ(map.size(), 2u);
  // Lookup works with both a string_view and a plain string literal.
  ASSERT_NE(map.find(std::string_view("window")), map.end());
  EXPECT_EQ(map.find("window")->second["enabled"], true);
  EXPECT_EQ(map.find("menu"), map.end());
  std::size_t seen = 0;
  // Iteration visits each entry once: 6 + 4 = 10 name bytes.
  for (const auto& [name, section] : map) seen += name.size();
  EXPECT_EQ(seen, std::string("window").size() + std::string("path").size());
  const CommandGroupSettings copy = map;
  // A copy keeps the source's hash keys rather than drawing new ones, and compares equal.
  EXPECT_EQ(hash_keys_of(copy), hash_keys_of(map));
  EXPECT_EQ(copy, map);
}

}  // namespace
