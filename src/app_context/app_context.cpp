#include "app_context/app_context.h"

#include "app_context/permission_catalog.h"

namespace tallywren {

std::string_view bridge_pattern_json(BridgePattern) { return R"({"pattern":"brownfield"})"; }

AppContext build_app_context(AssetTable assets) {
  // Locals are released in reverse order if a later step stops fatally.
  AppSettings settings = build_app_settings();                                     // identity, window, address, bundle
  AssetsBox boxed = box_asset_table(std::move(assets));                            // the table handed in
  PackageDetails package = build_package_details();                                // second copies, parsed version
  AccessControl access_control = make_access_control(build_permission_catalog());  // catalogue, then empty tables

  AppContext ctx;
  ctx.settings = std::move(settings);
  ctx.package = std::move(package);
  ctx.app_icon = std::nullopt;
  ctx.default_window_icon = default_window_icon();
  ctx.access_control = std::move(access_control);
  ctx.bridge_pattern = BridgePattern::Brownfield;
  ctx.assets = std::move(boxed);
  ctx.global_api_scripts = std::nullopt;
  return ctx;
}

}  // namespace tallywren
