/*
 * Reads a window definition from JSON, given either as an nlohmann::json object or as raw text,
 * into a WindowDefinition, and reports the first failure as a WindowDefinitionError holding a
 * kind, a key and a message. The kKeys table maps each canonical key and its aliases to a reader
 * that writes one member. read_entries walks the top-level members in order, resolves each one to
 * its table index, refuses unknown or repeated keys, and runs the reader. Value readers are
 * read_value overloads chosen by member type, with read_members for small fixed-shape objects and
 * read_extent for bounded sizes and coordinates. The text path scans the whole text first, then
 * drives TopLevelMembers so that repeated top-level keys still reach read_entries; keys left out
 * keep the WindowDefinition defaults.
 */
#include "app_context/window_definition_reader.h"

#include <bitset>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/json_text.h"
#include "base/url/percent_encoding.h"
#include "base/utf8.h"

namespace tallywren {
namespace {

using json = nlohmann::json;
using ReadStatus = Status<std::string>;

// Each table pairs an enum value with its exact, case-sensitive JSON spelling; table order is the
// order used for matching and for listing names in error messages.
constexpr EnumName<Theme> kThemeNames[] = {{Theme::Light, "light"}, {Theme::Dark, "dark"}};
constexpr EnumName<TitleBarStyle> kTitleBarStyleNames[] = {{TitleBarStyle::Visible, "visible"},
                                                           {TitleBarStyle::Transparent, "transparent"},
                                                           {TitleBarStyle::Overlay, "overlay"}};
constexpr EnumName<ScrollBarStyle> kScrollBarStyleNames[] = {{ScrollBarStyle::Default, "default"},
                                                             {ScrollBarStyle::FluentOverlay, "fluentOverlay"}};
constexpr EnumName<BackgroundThrottlingPolicy> kThrottlingNames[] = {
    {BackgroundThrottlingPolicy::Disabled, "disabled"},
    {BackgroundThrottlingPolicy::Suspend, "suspend"},
    {BackgroundThrottlingPolicy::Throttle, "throttle"}};
constexpr EnumName<WindowEffect> kEffectNames[] = {{WindowEffect::Mica, "mica"},
                                                   {WindowEffect::MicaDark, "micaDark"},
                                                   {WindowEffect::MicaLight, "micaLight"},
                                                   {WindowEffect::Tabbed, "tabbed"},
                                                   {WindowEffect::TabbedDark, "tabbedDark"},
                                                   {WindowEffect::TabbedLight, "tabbedLight"},
                                                   {WindowEffect::Blur, "blur"},
                                                   {WindowEffect::Acrylic, "acrylic"}};
constexpr EnumName<WindowEffectState> kEffectStateNames[] = {
    {WindowEffectState::FollowsWindowActiveState, "followsWindowActiveState"},
    {WindowEffectState::Active, "active"},
    {WindowEffectState::Inactive, "inactive"}};

}  // namespace

// The argument is a value-initialised enum used only to pick the overload, so the enum template
// below can find the table for any E by calling enum_names(E{}).
std::span<const EnumName<Theme>> enum_names(Theme) { return kThemeNames; }
std::span<const EnumName<TitleBarStyle>> enum_names(TitleBarStyle) { return kTitleBarStyleNames; }
std::span<const EnumName<ScrollBarStyle>> enum_names(ScrollBarStyle) { return kScrollBarStyleNames; }
std::span<const EnumName<BackgroundThrottlingPolicy>> enum_names(BackgroundThrottlingPolicy) {
  return kThrottlingNames;
}
std::span<const EnumName<WindowEffect>> enum_names(WindowEffect) { return kEffectNames; }
std::span<const EnumName<WindowEffectState>> enum_names(WindowEffectState) { return kEffectStateNames; }

namespace {

// Produces, for example, "expected a boolean, found string", using the JSON library's name for the
// value's type.
ReadStatus expected(std::string_view what, const json& v) {
  return Err{"expected " + std::string(what) + ", found " + v.type_name()};
}

// Gives, for example, "`light`, `dark`" for two names, and an empty string for none.
std::string backticked_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(n) + "`";
  }
  return out;
}

// Every value reader is declared first so that the templates below see all of them.
ReadStatus read_value(const json& v, bool& out);
ReadStatus read_value(const json& v, double& out);
ReadStatus read_value(const json& v, std::string& out);
ReadStatus read_value(const json& v, std::uint32_t& out);
ReadStatus read_value(const json& v, PageAddress& out);
ReadStatus read_value(const json& v, LogicalPosition& out);
ReadStatus read_value(const json& v, PreventOverflow& out);
ReadStatus read_value(const json& v, Color& out);
ReadStatus read_value(const json& v, WindowEffects& out);
ReadStatus read_value(const json& v, std::array<std::uint8_t, 16>& out);

// A non-string and an unknown string both list every spelling; for Theme, "blue" gives "unknown
// variant `blue`, expected one of `light`, `dark`".
template <class E>
requires std::is_enum_v<E> ReadStatus read_value(const json& v, E& out) {
  auto names = enum_names(E{});
  std::vector<std::string_view> listed;
  for (const auto& n : names) listed.push_back(n.name);
  if (!v.is_string()) return expected("one of " + backticked_list(listed), v);
  const auto& text = v.get_ref<const std::string&>();
  for (const auto& n : names) {
    if (n.name == text) {
      out = n.value;
      return {};
    }
  }
  return Err{"unknown variant `" + text + "`, expected one of " + backticked_list(listed)};
}

// JSON null reads as absent.
template <class T>
ReadStatus read_value(const json& v, std::optional<T>& out) {
  // Reads into a fresh T and assigns only on success, so a failed read leaves the optional as it
  // was.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  TRY(read_value(v, value));
  out = std::move(value);
  return {};
}

// Items are gathered locally and out is replaced only after all of them read; the first failing
// item's message is returned without its index.
template <class T>
ReadStatus read_value(const json& v, std::vector<T>& out) {
  if (!v.is_array()) return expected("an array", v);
  std::vector<T> items;
  for (const auto& item : v) {
    T value{};
    TRY(read_value(item, value));
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return {};
}

ReadStatus read_value(const json& v, bool& out) {
  if (!v.is_boolean()) return expected("a boolean", v);
  out = v.get<bool>();
  return {};
}

// Any JSON number, integer or float, is accepted without a range check; this is unlike
// read_extent, which sizes and coordinates use.
ReadStatus read_value(const json& v, double& out) {
  if (!v.is_number()) return expected("a number", v);
  out = v.get<double>();
  return {};
}

// Sizes and positions: finite, and within what a window can have.
constexpr double kLeastSize = 0;
constexpr double kLeastCoordinate = -kMaxWindowExtent;

// least is either kLeastSize (0) or kLeastCoordinate, so the message reads, for example, "a number
// from 0 to 1000000". The negated test also refuses NaN, which an object built in code could hold.
ReadStatus read_extent(const json& v, double& out, double least) {
  const std::string what = "a number from " + std::to_string(static_cast<long long>(least)) + " to " +
                           std::to_string(static_cast<long long>(kMaxWindowExtent));
  if (!v.is_number()) return expected(what, v);
  const double value = v.get<double>();
  if (!(value >= least && value <= kMaxWindowExtent)) return Err{"expected " + what + ", found " + v.dump()};
  out = value;
  return {};
}

ReadStatus read_value(const json& v, std::string& out) {
  if (!v.is_string()) return expected("a string", v);
  out = v.get_ref<const std::string&>();
  return {};
}

// Only values the library holds as unsigned integers pass, so -3 and 5.0 fail, and so does
// 4294967296, which is one past the maximum.
ReadStatus read_value(const json& v, std::uint32_t& out) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return expected("an unsigned 32-bit integer", v);
  }
  out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
  return {};
}

// Same rule with a bound of 255: 255 passes, while 256, -1 and 1.0 fail.
ReadStatus read_byte(const json& v, std::uint8_t& out) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return expected("an integer from 0 to 255", v);
  out = static_cast<std::uint8_t>(v.get<std::uint64_t>());
  return {};
}

// A text that parses as an absolute URL is external; anything else is an app path.
ReadStatus read_value(const json& v, PageAddress& out) {
  // Whatever parse_url accepts becomes a Url; any other string, even an empty one, is kept
  // verbatim as an AppPath.
  if (!v.is_string()) return expected("a string", v);
  const auto& text = v.get_ref<const std::string&>();
  auto url = parse_url(text);
  if (url) {
    out = std::move(url).value();
  } else {
    out = AppPath{text};
  }
  return {};
}

// One expected member of a fixed-shape object: read writes into storage captured by the lambda,
// and required makes a missing member an error.
struct Member {
  std::string_view name;
  std::function<ReadStatus(const json&)> read;
  bool required = true;
};

// An object with a fixed set of members.
ReadStatus read_members(const json& v, std::string_view what, std::initializer_list<Member> members) {
  // Members are checked in the object's own order: an unknown name stops at once, and a failing
  // value is prefixed with its name, such as "`x`: expected ...". Values are written as they are
  // read, so out may be partly filled when a later member fails. Missing required members are
  // reported only after all present members have passed.
  if (!v.is_object()) return expected(what, v);
  std::vector<std::string_view> names;
  for (const auto& m : members) names.push_back(m.name);
  for (auto it = v.begin(); it != v.end(); ++it) {
    const Member* found = nullptr;
    for (const auto& m : members) {
      if (m.name == it.key()) found = &m;
    }
    if (!found) return Err{"unknown field `" + it.key() + "`, expected one of " + backticked_list(names)};
    if (auto s = found->read(it.value()); !s) return Err{"`" + it.key() + "`: " + s.error()};
  }
  for (const auto& m : members) {
    if (m.required && !v.contains(m.name)) return Err{"missing field `" + std::string(m.name) + "`"};
  }
  return {};
}

// Both coordinates are required and each is bounded like a window position.
ReadStatus read_value(const json& v, LogicalPosition& out) {
  return read_members(v, "a position object",
                      {{"x", [&](const json& j) { return read_extent(j, out.x, kLeastCoordinate); }},
                       {"y", [&](const json& j) { return read_extent(j, out.y, kLeastCoordinate); }}});
}

// A boolean is stored as it is; otherwise both margin members are required, and out changes only
// when the whole object reads.
ReadStatus read_value(const json& v, PreventOverflow& out) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return {};
  }
  OverflowMargin margin;
  auto s = read_members(v, "a boolean or a margin object",
                        {{"width", [&](const json& j) { return read_value(j, margin.width); }},
                         {"height", [&](const json& j) { return read_value(j, margin.height); }}});
  if (s) out = margin;
  return s;
}

// "#rrggbb", "#rrggbbaa", [r, g, b] or [r, g, b, a]; alpha defaults to opaque.
ReadStatus read_value(const json& v, Color& out) {
  // Bytes start as opaque black, so a three-part form keeps alpha at 255.
  static constexpr std::string_view what = "a colour (\"#rrggbb\", \"#rrggbbaa\" or an array of 3 or 4 bytes)";
  std::array<std::uint8_t, 4> c{0, 0, 0, 255};
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    // The size test runs first, so text[0] and every text[i + 1] read below lie within the string.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return expected(what, v);
    // i steps through 1, 3, 5 and 7, and i / 2 maps these to bytes 0 to 3; "#ff8000" gives 255,
    // 128, 0 with alpha 255.
    for (std::size_t i = 1; i < text.size(); i += 2) {
      int hi = hex_digit_value(text[i]);
      int lo = hex_digit_value(text[i + 1]);
      if (hi < 0 || lo < 0) return expected(what, v);
      c[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
  } else if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      TRY(read_byte(v[i], c[i]));
    }
  } else {
    return expected(what, v);
  }
  out = Color{c[0], c[1], c[2], c[3]};
  return {};
}

// Every member is optional, so {} is accepted and leaves all four at the values out already held.
ReadStatus read_value(const json& v, WindowEffects& out) {
  return read_members(v, "a window-effects object",
                      {{"effects", [&](const json& j) { return read_value(j, out.effects); }, false},
                       {"state", [&](const json& j) { return read_value(j, out.state); }, false},
                       {"radius", [&](const json& j) { return read_value(j, out.radius); }, false},
                       {"color", [&](const json& j) { return read_value(j, out.color); }, false}});
}

// Bytes are written in order, so a bad element after the first few leaves the earlier ones already
// stored.
ReadStatus read_value(const json& v, std::array<std::uint8_t, 16>& out) {
  if (!v.is_array() || v.size() != 16) return expected("an array of 16 bytes", v);
  for (std::size_t i = 0; i < 16; ++i) {
    TRY(read_byte(v[i], out[i]));
  }
  return {};
}

// The engine is given the proxy as scheme, host and port: only these two kinds can be told.
ReadStatus read_proxy_url(const json& v, WindowDefinition& d) {
  static constexpr std::string_view what = "an http or socks5 URL with a host";
  if (v.is_null()) {
    d.proxy_url.reset();
    return {};
  }
  // Only a string or null is accepted; a failed parse passes parse_url's own error message
  // through.
  if (!v.is_string()) return expected(what, v);
  auto url = parse_url(v.get_ref<const std::string&>());
  if (!url) return Err{"invalid URL: " + url.error().message};
  // The message names the scheme only: the URL may carry credentials.
  if (url->scheme != "http" && url->scheme != "socks5") {
    return Err{"expected " + std::string(what) + ", found a `" + url->scheme + "` URL"};
  }
  // A URL with an accepted scheme is still refused if its host is empty.
  if (url->hostname().empty()) return Err{"expected " + std::string(what) + ", found a URL without a host"};
  d.proxy_url = std::move(url).value();
  return {};
}

// Field is a member pointer, and the read_value overload follows its type; for example, &W::theme
// goes through the optional template and then the enum template.
template <auto Field>
ReadStatus read_field(const json& v, WindowDefinition& d) {
  return read_value(v, d.*Field);
}

// A size or position key; null clears an optional one.
template <auto Field, double Least>
ReadStatus read_extent_field(const json& v, WindowDefinition& d) {
  auto& field = d.*Field;
  if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, double>) {
    return read_extent(v, field, Least);
  } else {
    if (v.is_null()) {
      field.reset();
      return {};
    }
    double value = 0;
    TRY(read_extent(v, value, Least));
    field = value;
    return {};
  }
}

using W = WindowDefinition;
// Both yield function pointers of the table's reader type: sizes run from 0 to kMaxWindowExtent
// and coordinates from -kMaxWindowExtent to kMaxWindowExtent.
template <auto Field>
constexpr auto read_size = &read_extent_field<Field, kLeastSize>;
template <auto Field>
constexpr auto read_coordinate = &read_extent_field<Field, kLeastCoordinate>;

// Each entry holds the canonical name, its alias slots, and the reader. Errors name a key by its
// canonical name, and empty alias slots are skipped wherever aliases are used. A new key needs a
// member in WindowDefinition and an entry here; kKeyCount and the seen bitset follow
// automatically.
constexpr WindowKey kKeys[] = {
    {"label", {}, &read_field<&W::label>},
    {"create", {}, &read_field<&W::create>},
    {"url", {}, &read_field<&W::url>},
    {"userAgent", {"user-agent"}, &read_field<&W::user_agent>},
    {"dragDropEnabled", {"drag-drop-enabled"}, &read_field<&W::drag_drop_enabled>},
    {"center", {}, &read_field<&W::center>},
    {"x", {}, read_coordinate<&W::x>},
    {"y", {}, read_coordinate<&W::y>},
    {"width", {}, read_size<&W::width>},
    {"height", {}, read_size<&W::height>},
    {"minWidth", {"min-width"}, read_size<&W::min_width>},
    {"minHeight", {"min-height"}, read_size<&W::min_height>},
    {"maxWidth", {"max-width"}, read_size<&W::max_width>},
    {"maxHeight", {"max-height"}, read_size<&W::max_height>},
    {"preventOverflow", {"prevent-overflow"}, &read_field<&W::prevent_overflow>},
    {"resizable", {}, &read_field<&W::resizable>},
    {"maximizable", {}, &read_field<&W::maximizable>},
    {"minimizable", {}, &read_field<&W::minimizable>},
    {"closable", {}, &read_field<&W::closable>},
    {"title", {}, &read_field<&W::title>},
    {"fullscreen", {}, &read_field<&W::fullscreen>},
    {"focus", {}, &read_field<&W::focus>},
    {"focusable", {}, &read_field<&W::focusable>},
    {"transparent", {}, &read_field<&W::transparent>},
    {"maximized", {}, &read_field<&W::maximized>},
    {"visible", {}, &read_field<&W::visible>},
    {"decorations", {}, &read_field<&W::decorations>},
    {"alwaysOnBottom", {"always-on-bottom"}, &read_field<&W::always_on_bottom>},
    {"alwaysOnTop", {"always-on-top"}, &read_field<&W::always_on_top>},
    {"visibleOnAllWorkspaces", {"visible-on-all-workspaces"}, &read_field<&W::visible_on_all_workspaces>},
    {"contentProtected", {"content-protected"}, &read_field<&W::content_protected>},
    {"skipTaskbar", {"skip-taskbar"}, &read_field<&W::skip_taskbar>},
    {"windowClassname", {}, &read_field<&W::window_classname>},
    {"theme", {}, &read_field<&W::theme>},
    {"titleBarStyle", {"title-bar-style"}, &read_field<&W::title_bar_style>},
    {"trafficLightPosition", {"traffic-light-position"}, &read_field<&W::traffic_light_position>},
    {"hiddenTitle", {"hidden-title"}, &read_field<&W::hidden_title>},
    {"acceptFirstMouse", {"accept-first-mouse"}, &read_field<&W::accept_first_mouse>},
    {"tabbingIdentifier", {"tabbing-identifier"}, &read_field<&W::tabbing_identifier>},
    {"additionalBrowserArgs", {"additional-browser-args"}, &read_field<&W::additional_browser_args>},
    {"shadow", {}, &read_field<&W::shadow>},
    {"windowEffects", {"window-effects"}, &read_field<&W::window_effects>},
    {"incognito", {}, &read_field<&W::incognito>},
    {"parent", {}, &read_field<&W::parent>},
    {"proxyUrl", {"proxy-url"}, &read_proxy_url},
    {"zoomHotkeysEnabled", {"zoom-hotkeys-enabled"}, &read_field<&W::zoom_hotkeys_enabled>},
    {"browserExtensionsEnabled", {"browser-extensions-enabled"}, &read_field<&W::browser_extensions_enabled>},
    {"useHttpsScheme", {"use-https-scheme"}, &read_field<&W::use_https_scheme>},
    {"devtools", {}, &read_field<&W::devtools>},
    {"backgroundColor", {"background-color"}, &read_field<&W::background_color>},
    {"backgroundThrottling", {"background-throttling"}, &read_field<&W::background_throttling>},
    {"javascriptDisabled", {"javascript-disabled"}, &read_field<&W::javascript_disabled>},
    {"allowLinkPreview", {"allow-link-preview"}, &read_field<&W::allow_link_preview>},
    {"disableInputAccessoryView",
     {"disable-input-accessory-view", "disable_input_accessory_view"},
     &read_field<&W::disable_input_accessory_view>},
    {"dataDirectory", {"data-directory"}, &read_field<&W::data_directory>},
    {"dataStoreIdentifier", {"data-store-identifier"}, &read_field<&W::data_store_identifier>},
    {"scrollBarStyle", {"scroll-bar-style"}, &read_field<&W::scroll_bar_style>},
    {"activityName", {"activity-name"}, &read_field<&W::activity_name>},
    {"createdByActivityName", {"created-by-activity-name"}, &read_field<&W::created_by_activity_name>},
    {"requestedBySceneIdentifier", {"requested-by-scene-identifier"}, &read_field<&W::requested_by_scene_identifier>},
    {"generalAutofillEnabled", {"general-autofill-enabled"}, &read_field<&W::general_autofill_enabled>},
};
constexpr std::size_t kKeyCount = std::size(kKeys);

// Every form of a key returns the same index, so "userAgent" after "user-agent" is caught as a
// duplicate. The search is linear over names and aliases in table order.
std::optional<std::size_t> find_key(std::string_view form) {
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    if (kKeys[i].name == form) return i;
    for (std::string_view alias : kKeys[i].aliases) {
      if (!alias.empty() && alias == form) return i;
    }
  }
  return std::nullopt;
}

// Every accepted form, each key followed by its aliases.
const std::string& accepted_forms_list() {
  static const std::string list = [] {
    std::vector<std::string_view> forms;
    for (const auto& k : kKeys) {
      forms.push_back(k.name);
      for (std::string_view alias : k.aliases) {
        if (!alias.empty()) forms.push_back(alias);
      }
    }
    return backticked_list(forms);
  }();
  return list;
}

// A null value: the text gave a number there that a double cannot hold.
using Entry = std::pair<std::string_view, const json*>;
using DefinitionResult = Result<WindowDefinition, WindowDefinitionError>;

// Wraps the kind, key and message into the Err form of DefinitionResult.
DefinitionResult error(WindowDefinitionError::Kind kind, std::string key, std::string message) {
  return Err{WindowDefinitionError{kind, std::move(key), std::move(message)}};
}

// Checks run per entry in this order: unknown form, duplicate index, out-of-range number, then the
// reader; the first failure ends the read. The UnknownKey error keeps the form as written, while
// later errors name the canonical key but quote the form in the message. For example,
// {"user-agent": "a", "userAgent": "b"} gives DuplicateKey "userAgent".
DefinitionResult read_entries(std::span<const Entry> entries) {
  using Kind = WindowDefinitionError::Kind;
  WindowDefinition d;
  std::bitset<kKeyCount> seen;
  for (const auto& [form, value] : entries) {
    auto index = find_key(form);
    if (!index) {
      return error(Kind::UnknownKey, std::string(form),
                   "unknown field `" + std::string(form) + "`, expected one of " + accepted_forms_list());
    }
    std::string name(kKeys[*index].name);
    if (seen.test(*index)) return error(Kind::DuplicateKey, name, "duplicate field `" + name + "`");
    seen.set(*index);
    if (!value) {
      return error(Kind::InvalidValue, name,
                   "invalid value for `" + std::string(form) + "`: a number beyond the range of a double");
    }
    if (auto s = kKeys[*index].read(*value, d); !s) {
      return error(Kind::InvalidValue, name, "invalid value for `" + std::string(form) + "`: " + s.error());
    }
  }
  return d;
}

// The key is left empty because no member is involved, and found is a type name such as "array".
DefinitionResult not_an_object(std::string_view found) {
  return error(WindowDefinitionError::Kind::NotAnObject, {},
               "expected a window definition object, found " + std::string(found));
}

// The reader's error for a number that a double cannot hold.
constexpr int kNumberOverflow = 406;

// Builds the top-level members as a list, so that a key given twice under the same text
// reaches the reader twice; nested objects are built as values, refusing repeated members.
class TopLevelMembers : public nlohmann::json_sax<json> {
 public:
  // One entry per top-level key in text order, including repeats; each starts as null and is then
  // filled by the value events that follow.
  std::vector<std::pair<std::string, json>> members;
  // Set when the handler stops the parse with its own report, which the caller checks before the
  // parser's result.
  std::optional<WindowDefinitionError> failure;
  bool number_out_of_range = false;  // in the last member, which holds no value then

  // Every scalar goes through put, which refuses a scalar that arrives before the top-level object
  // has opened.
  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  bool binary(binary_t&) override { return false; }  // JSON text has no binary values

  // The first object opened is the definition itself and gets no slot; later objects are nested
  // values.
  bool start_object(std::size_t) override {
    if (!top_open_) {
      top_open_ = true;
      return true;
    }
    return open(json::object());
  }
  // Closing the top-level object finds open_ empty, so the guard keeps it from popping.
  bool end_object() override {
    if (!open_.empty()) open_.pop_back();
    return true;
  }
  // An array before the top-level object means the whole document is an array; later arrays are
  // nested values.
  bool start_array(std::size_t) override {
    if (!top_open_) return fail_shape("array");
    return open(json::array());
  }
  // No guard is needed: every array that gets here was pushed by open, because a top-level array
  // has already failed.
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  // At the top level, each key, repeated or not, starts a new member. Inside nested objects, a
  // repeated name is refused under the top-level member as written; {"windowEffects": {"radius":
  // 1, "radius": 2}} reports "invalid value for `windowEffects`: duplicate field `radius`".
  bool key(string_t& k) override {
    if (open_.empty()) {
      members.emplace_back(k, json());
      return true;
    }
    if (open_.back()->contains(k)) {
      std::string top = members.back().first;
      failure = WindowDefinitionError{WindowDefinitionError::Kind::InvalidValue, top,
                                      "invalid value for `" + top + "`: duplicate field `" + k + "`"};
      return false;
    }
    key_ = std::move(k);
    return true;
  }
  // Overflow inside the object stops the parse while the last member's value is unfinished, so
  // members after it are never read. If no object has opened, the document is a bare number and
  // gets NotAnObject. With no member yet, the flag stays false and the caller reports malformed
  // JSON.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (e.id == kNumberOverflow) {
      // JSON all the same; the reading stops here, in the value of the last member.
      if (!top_open_) return fail_shape("number");
      number_out_of_range = !members.empty();
      return false;
    }
    // The message quotes the text last read, which may be any bytes.
    failure = WindowDefinitionError{WindowDefinitionError::Kind::Syntax, {}, utf8::escape_ill_formed(e.what())};
    return false;
  }

 private:
  // Set once and never cleared, so a second top-level value cannot open as a new definition.
  bool top_open_ = false;
  std::vector<json*> open_;  // nested containers still open, innermost last
  // The key of the member whose value arrives next in the innermost open object.
  std::string key_;

  // Pointers in open_ stay valid because members grows only while open_ is empty, and an array
  // grows only while it is innermost, so none of its elements is open. An object slot is created
  // by operator[] under key_.
  json* slot() {
    if (open_.empty()) return &members.back().second;
    json* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(json());
      return &parent->back();
    }
    return &(*parent)[key_];
  }
  // Places the value where the current member or element belongs, or fails the shape check before
  // the top-level object.
  bool put(json v) {
    if (!top_open_) return fail_shape(v.type_name());
    *slot() = std::move(v);
    return true;
  }
  // The container is moved into its slot first, so that open_ points at the stored value and not
  // at the argument.
  bool open(json container) {
    json* s = slot();
    *s = std::move(container);
    open_.push_back(s);
    return true;
  }
  // Turns a wrong top-level shape into NotAnObject; for example, "[1]" gives "expected a window
  // definition object, found array".
  bool fail_shape(std::string_view found) {
    failure = not_an_object(found).error();
    return false;
  }
};

}  // namespace

// Exposes the same table that read_entries uses, in the same order.
std::span<const WindowKey> window_definition_keys() { return kKeys; }

// Any type other than an object gives NotAnObject with its type name. A parsed object holds one
// value per key, so only alias duplicates can occur here. Entries point into object, which
// outlives read_entries within this call.
Result<WindowDefinition, WindowDefinitionError> parse_window_definition(const nlohmann::json& object) {
  if (!object.is_object()) return not_an_object(object.type_name());
  std::vector<Entry> entries;
  for (auto it = object.begin(); it != object.end(); ++it) entries.emplace_back(it.key(), &it.value());
  return read_entries(entries);
}

Result<WindowDefinition, WindowDefinitionError> parse_window_definition_text(std::string_view text) {
  // The JSON reader would take a NUL for the end of the text and nests without a bound:
  // the whole length is checked first, and what it reads has lone surrogates as U+FFFD.
  std::string checked(text);
  // The scan covers the whole text. Its TooDeep verdict is acted on before parsing, so the
  // unbounded nesting never starts, while its Syntax verdict is held back until after the SAX
  // pass.
  const JsonScan scan = scan_json_text(checked);
  // The byte offset is zero-based: "{\"a\":1}" followed by a NUL reports byte 7.
  if (const std::size_t nul = checked.find('\0'); nul != std::string::npos) {
    return error(WindowDefinitionError::Kind::Syntax, {}, "malformed JSON: a NUL byte at byte " + std::to_string(nul));
  }
  if (scan.fault == JsonFault::TooDeep)
    return error(WindowDefinitionError::Kind::Syntax, {}, "malformed JSON: " + scan.message);
  TopLevelMembers sax;
  // Returns false both when the handler stops the parse and when the parser finds a syntax error.
  const bool parsed = json::sax_parse(checked.begin(), checked.end(), &sax);
  // Handler reports, such as a nested duplicate or a wrong top-level shape, take precedence over
  // the scan's syntax verdict.
  if (sax.failure) return Err{std::move(*sax.failure)};
  if (!parsed && !sax.number_out_of_range) return error(WindowDefinitionError::Kind::Syntax, {}, "malformed JSON");
  // The reading stopped at the number; the scan has seen the rest.
  if (scan.fault == JsonFault::Syntax)
    return error(WindowDefinitionError::Kind::Syntax, {}, "malformed JSON: " + scan.message);
  // Entries point into sax.members, which lives until read_entries returns.
  std::vector<Entry> entries;
  for (const auto& [key, value] : sax.members) entries.emplace_back(key, &value);
  // The member whose value held the huge number becomes a null entry, which read_entries reports
  // only after its unknown-key and duplicate checks.
  if (sax.number_out_of_range) entries.back().second = nullptr;
  return read_entries(entries);
}

}  // namespace tallywren
