/*
 * Assembles the compiled-in settings record and resolves the address a window's page opens.
 * build_app_settings first fills locals for identity, windows, front end, bundle and security,
 * then moves them into one AppSettings; resolve_page_address picks the front-end address, or else
 * the local origin, as the base.
 */
#include "app_context/settings.h"

#include <utility>

#include "app_context/app_context.h"
#include "app_context/frontend_url.h"
#include "base/runtime.h"

namespace tallywren {

// The returned view points into the mode's own path string, so it is valid only while `mode` is
// alive and unchanged.
std::optional<std::string_view> fixed_runtime_folder(const WebViewRuntimeMode& mode) {
  if (const auto* fixed = std::get_if<FixedRuntime>(&mode)) return fixed->path;
  return std::nullopt;
}

AppSettings build_app_settings() {
  // Parts are built in the context's construction order; a fatal stop releases them in reverse.
  std::string product_name = "Tallywren";
  std::string app_version = "0.1.0";
  std::string app_identifier = "com.brindlemoor.tallywren";

  std::vector<WindowDefinition> windows;
  windows.push_back(main_window_definition());

  // A literal that fails to parse stops the program here, so value() below is reached only with a
  // parsed address.
  auto frontend = parse_url(kFrontendUrlLiteral);
  if (!frontend) rt::unexpected_error(frontend.error().message);

  BundleSettings bundle;
  bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  // This is not the fixed-runtime mode, so fixed_runtime_folder yields nothing for this build.
  bundle.webview_runtime_mode = DownloadBootstrapper{.silent = true};
  bundle.rpm_release = "1";
  bundle.macos_minimum_system_version = "10.13";
  bundle.dmg =
      DmgSettings{.window_size = {660, 400}, .app_position = {180, 170}, .applications_folder_position = {480, 170}};
  bundle.ios_minimum_system_version = "14.0";
  bundle.android_min_sdk_version = 24;

  SecuritySettings security;
  security.pattern = BridgePattern::Brownfield;
  security.freeze_prototype = false;

  AppSettings settings;
  settings.product_name = std::move(product_name);
  settings.app_version = std::move(app_version);
  settings.app_identifier = std::move(app_identifier);
  settings.windows = std::move(windows);
  settings.security = std::move(security);
  settings.frontend_address = std::move(frontend).value();
  settings.bundle = std::move(bundle);
  // A fresh map draws new hashing keys from next_hash_keys through KeyedStringHash's default
  // member initialiser.
  settings.command_group_settings = CommandGroupSettings{};
  return settings;
}

Result<Url, UrlError> resolve_page_address(const PageAddress& address, const std::optional<Url>& frontend,
                                           const Url& local_origin) {
  if (const auto* external = std::get_if<Url>(&address)) return *external;
  // A front-end address, when set, is used as the base instead of the local origin.
  const Url& base = frontend ? *frontend : local_origin;
  const std::string& path = std::get<AppPath>(address).path;
  // Exactly this name opens the base itself, whatever the base's path looks like.
  if (path == "index.html") return base;
  // Any other path is parsed relative to the base, and a parse failure comes back as the UrlError.
  return parse_url(path, &base);
}

}  // namespace tallywren
