#pragma once
// The compiled-in application context: built once from literals, moved, never copied.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app_context/access_control.h"
#include "app_context/assets.h"
#include "app_context/icon.h"
#include "app_context/package_details.h"
#include "app_context/settings.h"

namespace tallywren {

// How pages reach the shell: directly, with no isolation frame.
enum class BridgePattern { Brownfield };

// {"pattern":"brownfield"}
std::string_view bridge_pattern_json(BridgePattern pattern);

struct AppContext {
  AppSettings settings;
  PackageDetails package;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<RgbaIcon> default_window_icon;
  AccessControl access_control;
  BridgePattern bridge_pattern = BridgePattern::Brownfield;
  AssetsBox assets;
  std::optional<std::vector<std::string_view>> global_api_scripts;

  AppContext() = default;
  AppContext(AppContext&&) = default;
  AppContext& operator=(AppContext&&) = default;
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;
};

// Builds the record in its fixed construction order; a failed check on a literal is a
// fatal stop on the calling thread, and nothing partial is returned.
AppContext build_app_context(AssetTable assets);

}  // namespace tallywren
