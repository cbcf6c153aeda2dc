/*
 * Turns a window definition into plain data for the platform backends: the native window's
 * options, the web view's attributes, and from them the engine's command line, plus the label
 * check, pixel rounding, engine language and user-data folder. create_configured_window calls the
 * label check first, then the options and attribute builders, then webview_background and
 * browser_arguments on their results, so the attributes decide the background and the engine
 * flags.
 */
#include "shell/window_options.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace twine {

WindowOptions window_options_from_definition(const WindowDefinition& d) {
  WindowOptions o;
  o.title = d.title;
  o.inner_size = LogicalSize{d.width, d.height};
  o.transparent = d.transparent;
  o.resizable = d.resizable;
  o.focused = d.focus;
  o.focusable = d.focusable;
  o.visible = d.visible;
  o.fullscreen = d.fullscreen;
  o.decorations = d.decorations;
  o.maximized = d.maximized;
  o.always_on_top = d.always_on_top;
  o.visible_on_all_workspaces = d.visible_on_all_workspaces;
  o.content_protected = d.content_protected;
  o.skip_taskbar = d.skip_taskbar;
  o.theme = d.theme;
  o.closable = d.closable;
  o.maximizable = d.maximizable;
  o.minimizable = d.minimizable;
  o.shadow = d.shadow;
  o.background_color = d.background_color;
  // Each of the four limits stays absent when the definition leaves it out.
  o.size_limits = SizeLimits{d.min_width, d.min_height, d.max_width, d.max_height};
  // One coordinate alone means nothing: the system places the window.
  if (d.x && d.y) o.position = LogicalPosition{*d.x, *d.y};
  o.center = d.center;
  if (d.window_classname) o.class_name = *d.window_classname;
  o.prevent_overflow = d.prevent_overflow;
  return o;
}

// Examples: 2.5 gives 3, -2.5 gives -3, 1e12 gives 1000000000, and NaN is caught before clamp and
// round see it.
int round_to_pixels(double value) {
  constexpr double kLimit = 1'000'000'000;
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::round(std::clamp(value, -kLimit, kLimit)));
}

WebviewAttributes webview_attributes_from_definition(const WindowDefinition& d) {
  WebviewAttributes a;
  a.url = d.url;
  a.user_agent = d.user_agent;
  a.drag_drop_enabled = d.drag_drop_enabled;
  a.incognito = d.incognito;
  a.proxy_url = d.proxy_url;
  a.zoom_hotkeys_enabled = d.zoom_hotkeys_enabled;
  a.browser_extensions_enabled = d.browser_extensions_enabled;
  a.use_https_scheme = d.use_https_scheme;
  a.devtools = d.devtools;
  a.background_color = d.background_color;
  a.background_throttling = d.background_throttling;
  a.javascript_disabled = d.javascript_disabled;
  a.allow_link_preview = d.allow_link_preview;
  a.data_directory = d.data_directory;
  a.data_store_identifier = d.data_store_identifier;
  a.scroll_bar_style = d.scroll_bar_style;
  a.general_autofill_enabled = d.general_autofill_enabled;
  a.additional_browser_args = d.additional_browser_args;
  // Because of this, browser_arguments adds the autoplay-policy flag for every definition-made web
  // view, unless additional browser arguments replace the stock list.
  a.autoplay = true;
  return a;
}

std::optional<Color> webview_background(const WindowOptions& window, const WebviewAttributes& webview) {
  return webview.background_color ? webview.background_color : window.background_color;
}

// An empty label passes, as the loop has nothing to check; any non-ASCII UTF-8 byte fails like any
// other character outside the set.
tallywren::Status<LabelError> check_window_label(std::string_view label) {
  for (char c : label) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '/' && c != ':' && c != '_') {
      return tallywren::Err{
          LabelError{"Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."}};
    }
  }
  return {};
}

std::string browser_arguments(const WebviewAttributes& a) {
  // Given arguments replace everything, including the autoplay and proxy flags that would
  // otherwise follow.
  if (a.additional_browser_args) return *a.additional_browser_args;
  std::string args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  if (a.autoplay) args += " --autoplay-policy=no-user-gesture-required";
  // Only http and socks5 proxies produce a flag: an http proxy without a port gets ":80", a socks5
  // one ":1080"; any other scheme adds nothing.
  if (a.proxy_url && (a.proxy_url->scheme == "http" || a.proxy_url->scheme == "socks5")) {
    // socks5 has no default port in URLs, so the protocol's own (1080) stands in.
    const tallywren::Url& proxy = *a.proxy_url;
    std::uint16_t port = proxy.port.value_or(proxy.scheme == "http" ? 80 : 1080);
    args += " --proxy-server=" + proxy.scheme + "://" + proxy.hostname() + ":" + std::to_string(port);
  }
  return args;
}

// "de_CH.UTF-8" is cut to "de_CH" and becomes "de-CH"; "C.UTF-8" is cut to "C" and gives nullopt;
// "en-US" passes unchanged.
std::optional<std::string> engine_language(std::string_view name) {
  // POSIX names carry a codeset and a modifier that a language tag has no place for.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

// A relative "cache" under a local folder L gives L/cache; no data directory gives an empty
// string.
std::string user_data_folder(const std::optional<std::string>& data_directory, std::string_view local_app_data) {
  if (!data_directory) return {};
  std::filesystem::path dir(*data_directory);
  if (dir.is_absolute()) return dir.string();
  return (std::filesystem::path(local_app_data) / dir).string();
}

}  // namespace twine
