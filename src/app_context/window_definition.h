#pragma once
// One window and its web view, as the shell creates it at its first event, and the JSON
// reader that is the authority on the window keys and their defaults.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/url.h"
#include "main/result.h"

namespace tallywren {

// The largest size, and the farthest position from the origin, that the reader accepts, in
// logical pixels: beyond any arrangement of monitors, yet small enough that, scaled for any
// monitor and with a frame added, it still fits the native int of every backend.
inline constexpr double kMaxWindowExtent = 1'000'000;

// The shell's stock caption; a definition without "title" keeps it.
inline constexpr std::string_view kStockWindowTitle = "Twine";

// A relative path of the front end, resolved against the front-end address.
struct AppPath {
  std::string path;
  friend bool operator==(const AppPath&, const AppPath&) = default;
};

// Where a window's web view points: an app path, or an external URL used unchanged.
using PageAddress = std::variant<AppPath, Url>;

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// Keeps the window inside its monitor's work area, less this margin (physical pixels).
struct OverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
// `true` guards with no margin, `false` does not guard.
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottlingPolicy { Disabled, Suspend, Throttle };
enum class WindowEffect { Mica, MicaDark, MicaLight, Tabbed, TabbedDark, TabbedLight, Blur, Acrylic };
enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };

struct WindowEffects {
  std::vector<WindowEffect> effects;
  std::optional<WindowEffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// The JSON names of each enumeration, in declaration order.
template <class E>
struct EnumName {
  E value;
  std::string_view name;
};
std::span<const EnumName<Theme>> enum_names(Theme);
std::span<const EnumName<TitleBarStyle>> enum_names(TitleBarStyle);
std::span<const EnumName<ScrollBarStyle>> enum_names(ScrollBarStyle);
std::span<const EnumName<BackgroundThrottlingPolicy>> enum_names(BackgroundThrottlingPolicy);
std::span<const EnumName<WindowEffect>> enum_names(WindowEffect);
std::span<const EnumName<WindowEffectState>> enum_names(WindowEffectState);

// Members in the reader's key order; each default is the reader's default for a missing key.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  PageAddress url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = std::string(kStockWindowTitle);
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // absent: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<Url> proxy_url;  // http or socks5, with a host
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // absent: the shell's choice
  std::optional<Color> background_color;
  std::optional<BackgroundThrottlingPolicy> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

struct WindowDefinitionError {
  enum class Kind { Syntax, NotAnObject, UnknownKey, DuplicateKey, InvalidValue };
  Kind kind = Kind::Syntax;
  std::string key;  // the key concerned (canonical form for a duplicate), empty for Syntax/NotAnObject
  std::string message;
};

// One window key: its canonical name and the other forms the reader accepts.
struct WindowKey {
  std::string_view name;
  std::array<std::string_view, 2> aliases;  // unused slots are empty
  // Reads a present value into the definition; an error names what was expected.
  Status<std::string> (*read)(const nlohmann::json& value, WindowDefinition& into);
};

// Every key in the reader's order (61 keys, 97 accepted forms).
std::span<const WindowKey> window_definition_keys();

// This client's one window.
WindowDefinition main_window_definition();

// Reads a JSON object. A parsed object keeps one value per key text, so a key repeated
// under the very same text can only be seen by parse_window_definition_text.
Result<WindowDefinition, WindowDefinitionError> parse_window_definition(const nlohmann::json& object);
Result<WindowDefinition, WindowDefinitionError> parse_window_definition_text(std::string_view text);

}  // namespace tallywren
