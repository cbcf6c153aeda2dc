#pragma once
// What the shell makes of a window definition, as plain data for the platform backends:
// the native window's options, the web view's attributes and the engine's settings.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/window_definition.h"
#include "core/result.h"

namespace twine {

using tallywren::Color;
using tallywren::LogicalPosition;
using tallywren::LogicalSize;
using tallywren::PageAddress;
using tallywren::PreventOverflow;
using tallywren::Theme;
using tallywren::WindowDefinition;

inline constexpr std::string_view kStockWindowTitle = tallywren::kStockWindowTitle;
inline constexpr std::string_view kStockWindowClassName = "Twine Window";
// The shell's size for a window whose options name none.
inline constexpr LogicalSize kDefaultInnerSize{800, 600};

struct SizeLimits {
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  friend bool operator==(const SizeLimits&, const SizeLimits&) = default;
};

// Sizes and positions in logical pixels; the backend scales them for the monitor.
struct WindowOptions {
  std::string title{kStockWindowTitle};
  std::string class_name{kStockWindowClassName};
  LogicalSize inner_size = kDefaultInnerSize;
  SizeLimits size_limits;
  std::optional<LogicalPosition> position;  // absent: the system places the window
  bool center = false;
  bool transparent = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focused = true;
  bool focusable = true;
  bool visible = true;
  bool fullscreen = false;
  bool decorations = true;
  bool maximized = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  std::optional<Theme> theme;  // absent: follow the system
  std::optional<Color> background_color;
  std::optional<PreventOverflow> prevent_overflow;
  friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

WindowOptions window_options_from_definition(const WindowDefinition& definition);

// The one conversion of a scaled size or position to whole pixels for every backend: the
// nearest integer, halves away from zero. Out-of-range values saturate at one billion and
// NaN gives 0, so the conversion is never undefined and a size plus a frame still fits an int.
int round_to_pixels(double value);

struct WebviewAttributes {
  PageAddress url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool incognito = false;
  std::optional<tallywren::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<tallywren::BackgroundThrottlingPolicy> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  tallywren::ScrollBarStyle scroll_bar_style = tallywren::ScrollBarStyle::Default;
  bool general_autofill_enabled = true;
  std::optional<std::string> additional_browser_args;
  bool autoplay = false;
};

// The web-view keys of a definition; every web view made from a definition may autoplay.
WebviewAttributes webview_attributes_from_definition(const WindowDefinition& definition);

// The web view's background: its own colour, else the window's; absent, the engine's.
std::optional<Color> webview_background(const WindowOptions& window, const WebviewAttributes& webview);

struct LabelError {
  std::string message;
};

// Letters, digits, "-", "/", ":" and "_" only. Uniqueness among open windows is the caller's.
tallywren::Status<LabelError> check_window_label(std::string_view label);

// The engine's command line: the stock arguments, or "additionalBrowserArgs" in their place.
std::string browser_arguments(const WebviewAttributes& attributes);

inline constexpr std::string_view kTargetRuntimeVersion = "143.0.3650.58";

// The engine's language from the user's UI locale name ("en-US", a neutral "fr", or a POSIX
// "de_CH.UTF-8"); absent when there is none to give, and the engine picks its own.
std::optional<std::string> engine_language(std::string_view ui_locale_name);

// The engine's user-data folder: empty (the engine's own default) without a data directory;
// a relative one is taken below the local application-data folder, an absolute one as it is.
std::string user_data_folder(const std::optional<std::string>& data_directory, std::string_view local_app_data);

}  // namespace twine
