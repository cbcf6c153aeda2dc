#pragma once
// The configuration part of the context record: identity, windows, security, the front-end
// address, packaging values and the command groups' settings sections. All compiled in.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/command_group_settings.h"
#include "app_context/window_definition.h"
#include "base/url/url.h"
#include "core/result.h"

namespace tallywren {

// Defined with the context record; its one value is the zero value.
enum class BridgePattern;

// The shell's scheme for serving local files to pages.
struct AssetProtocolSettings {
  bool enabled = false;
  std::vector<std::string> allowed_paths;
};

struct SecuritySettings {
  std::optional<std::string> content_policy;      // added to the shell's own page responses
  std::optional<std::string> dev_content_policy;  // the same for development builds
  std::optional<std::map<std::string, std::string>> header_overrides;
  std::vector<nlohmann::json> capabilities;  // added to the compiled-in access-control entries
  bool keep_content_policy_unmodified = false;
  AssetProtocolSettings asset_protocol;
  BridgePattern pattern{};
  bool freeze_prototype = false;  // when on, pages get a script freezing Object.prototype
};

// Ways for an installer to provide the engine runtime.
struct SkipRuntime {};
struct DownloadBootstrapper {
  bool silent = true;
};
struct EmbedBootstrapper {
  bool silent = true;
};
struct OfflineInstaller {
  bool silent = true;
};
// A runtime shipped in a folder of its own; the only mode that changes anything at run time.
struct FixedRuntime {
  std::string path;
};
using WebViewRuntimeMode =
    std::variant<SkipRuntime, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime>;

// The folder the engine loader must be pointed at, in the fixed-runtime mode only.
std::optional<std::string_view> fixed_runtime_folder(const WebViewRuntimeMode& mode);

struct PixelPoint {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The macOS disk-image window and the positions of its two icons.
struct DmgSettings {
  PixelSize window_size;
  PixelPoint app_position;
  PixelPoint applications_folder_position;
};

// Packaging-time values; only the runtime mode is read at run time.
struct BundleSettings {
  std::vector<std::string> icons;
  WebViewRuntimeMode webview_runtime_mode;
  std::string rpm_release;
  std::string macos_minimum_system_version;
  DmgSettings dmg;
  std::string ios_minimum_system_version;
  std::uint32_t android_min_sdk_version = 0;
};

struct AppSettings {
  std::string product_name;
  std::string app_version;
  std::string app_identifier;
  std::vector<WindowDefinition> windows;
  SecuritySettings security;
  std::optional<Url> frontend_address;
  BundleSettings bundle;
  CommandGroupSettings command_group_settings;
};

// Steps 1 to 4 of the context's construction; a front-end literal that does not parse is a
// fatal stop on the calling thread.
AppSettings build_app_settings();

// The address a window's web view opens: an external URL unchanged; an app path against the
// front-end address, or against the shell's local origin when there is none.
Result<Url, UrlError> resolve_page_address(const PageAddress& address, const std::optional<Url>& frontend,
                                           const Url& local_origin);

}  // namespace tallywren
