/*
 * Builds the permission catalogue from one pair of constexpr tables per command group: each
 * command yields an "allow-" and a "deny-" permission, and each group's default set grants the
 * "allow-" permission of a chosen subset. A "core" group is inserted first, and its default set
 * names every other group's default set. The same tables are handed out as spans, so command
 * recognition reads the very lists the catalogue was built from. The tables are static constexpr
 * data, so those spans stay valid for the whole run.
 */
#include "app_context/permission_catalog.h"

#include <array>

namespace tallywren {
namespace {

using namespace std::string_view_literals;

// The tables keep several names a line, as they are read best; clang-format would set one a line.
// clang-format off
constexpr std::array kAppCommands = {
    "app_hide"sv, "app_show"sv, "bundle_type"sv, "default_window_icon"sv, "fetch_data_store_identifiers"sv,
    "identifier"sv, "name"sv, "register_listener"sv, "remove_data_store"sv, "remove_listener"sv,
    "set_app_theme"sv, "set_dock_visibility"sv, "supports_multiple_windows"sv, "twine_version"sv, "version"sv};
// Default lists keep their own order, which is copied as is into the group's default set; every
// name here also appears in kAppCommands.
constexpr std::array kAppDefault = {"version"sv, "name"sv, "twine_version"sv, "identifier"sv, "bundle_type"sv,
                                    "register_listener"sv, "remove_listener"sv, "supports_multiple_windows"sv};

// Command tables must stay in byte order, because make_group inserts in table order and depends on
// that order being ascending.
constexpr std::array kEventCommands = {"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
// The same four commands as kEventCommands in another order; the order only shapes the default
// set's member list.
constexpr std::array kEventDefault = {"listen"sv, "unlisten"sv, "emit"sv, "emit_to"sv};

constexpr std::array kImageCommands = {"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv};
constexpr std::array kImageDefault = {"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};

constexpr std::array kMenuCommands = {
    "append"sv, "create_default"sv, "get"sv, "insert"sv, "is_checked"sv, "is_enabled"sv, "items"sv, "new"sv,
    "popup"sv, "prepend"sv, "remove"sv, "remove_at"sv, "set_accelerator"sv, "set_as_app_menu"sv,
    "set_as_help_menu_for_nsapp"sv, "set_as_window_menu"sv, "set_as_windows_menu_for_nsapp"sv, "set_checked"sv,
    "set_enabled"sv, "set_icon"sv, "set_text"sv, "text"sv};
constexpr std::array kMenuDefault = {
    "new"sv, "append"sv, "prepend"sv, "insert"sv, "remove"sv, "remove_at"sv, "items"sv, "get"sv, "popup"sv,
    "create_default"sv, "set_as_app_menu"sv, "set_as_window_menu"sv, "text"sv, "set_text"sv, "is_enabled"sv,
    "set_enabled"sv, "set_accelerator"sv, "set_as_windows_menu_for_nsapp"sv, "set_as_help_menu_for_nsapp"sv,
    "is_checked"sv, "set_checked"sv, "set_icon"sv};

constexpr std::array kPathCommands = {"basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
                                      "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv};
constexpr std::array kPathDefault = {"resolve_directory"sv, "resolve"sv, "normalize"sv, "join"sv,
                                     "dirname"sv,           "extname"sv, "basename"sv,  "is_absolute"sv};

// A one-command group still gets both allow-close and deny-close, and a default set granting
// allow-close.
constexpr std::array kResourcesCommands = {"close"sv};
constexpr std::array kResourcesDefault = {"close"sv};

constexpr std::array kTrayCommands = {
    "get_by_id"sv, "new"sv, "remove_by_id"sv, "set_icon"sv, "set_icon_as_template"sv,
    "set_icon_with_as_template"sv, "set_menu"sv, "set_show_menu_on_left_click"sv, "set_temp_dir_path"sv,
    "set_title"sv, "set_tooltip"sv, "set_visible"sv};
constexpr std::array kTrayDefault = {
    "new"sv, "get_by_id"sv, "remove_by_id"sv, "set_icon"sv, "set_menu"sv, "set_tooltip"sv, "set_title"sv,
    "set_visible"sv, "set_temp_dir_path"sv, "set_icon_as_template"sv, "set_icon_with_as_template"sv,
    "set_show_menu_on_left_click"sv};

constexpr std::array kWebviewCommands = {
    "clear_all_browsing_data"sv, "create_webview"sv, "create_webview_window"sv, "get_all_webviews"sv,
    "internal_toggle_devtools"sv, "print"sv, "reparent"sv, "set_webview_auto_resize"sv,
    "set_webview_background_color"sv, "set_webview_focus"sv, "set_webview_position"sv, "set_webview_size"sv,
    "set_webview_zoom"sv, "webview_close"sv, "webview_hide"sv, "webview_position"sv, "webview_show"sv,
    "webview_size"sv};
// The webview default set covers only these four of the webview commands.
constexpr std::array kWebviewDefault = {"get_all_webviews"sv, "webview_position"sv, "webview_size"sv,
                                        "internal_toggle_devtools"sv};

constexpr std::array kWindowCommands = {
    "activity_name"sv, "available_monitors"sv, "center"sv, "close"sv, "create"sv, "current_monitor"sv,
    "cursor_position"sv, "destroy"sv, "get_all_windows"sv, "hide"sv, "inner_position"sv, "inner_size"sv,
    "internal_toggle_maximize"sv, "is_always_on_top"sv, "is_closable"sv, "is_decorated"sv, "is_enabled"sv,
    "is_focused"sv, "is_fullscreen"sv, "is_maximizable"sv, "is_maximized"sv, "is_minimizable"sv,
    "is_minimized"sv, "is_resizable"sv, "is_visible"sv, "maximize"sv, "minimize"sv, "monitor_from_point"sv,
    "outer_position"sv, "outer_size"sv, "primary_monitor"sv, "request_user_attention"sv, "scale_factor"sv,
    "scene_identifier"sv, "set_always_on_bottom"sv, "set_always_on_top"sv, "set_background_color"sv,
    "set_badge_count"sv, "set_badge_label"sv, "set_closable"sv, "set_content_protected"sv,
    "set_cursor_grab"sv, "set_cursor_icon"sv, "set_cursor_position"sv, "set_cursor_visible"sv,
    "set_decorations"sv, "set_effects"sv, "set_enabled"sv, "set_focus"sv, "set_focusable"sv,
    "set_fullscreen"sv, "set_icon"sv, "set_ignore_cursor_events"sv, "set_max_size"sv, "set_maximizable"sv,
    "set_min_size"sv, "set_minimizable"sv, "set_overlay_icon"sv, "set_position"sv, "set_progress_bar"sv,
    "set_resizable"sv, "set_shadow"sv, "set_simple_fullscreen"sv, "set_size"sv, "set_size_constraints"sv,
    "set_skip_taskbar"sv, "set_theme"sv, "set_title"sv, "set_title_bar_style"sv,
    "set_visible_on_all_workspaces"sv, "show"sv, "start_dragging"sv, "start_resize_dragging"sv, "theme"sv,
    "title"sv, "toggle_maximize"sv, "unmaximize"sv, "unminimize"sv};
// No set_ command appears in the window default set.
constexpr std::array kWindowDefault = {
    "get_all_windows"sv, "scale_factor"sv, "inner_position"sv, "outer_position"sv, "inner_size"sv,
    "outer_size"sv, "is_fullscreen"sv, "is_minimized"sv, "is_maximized"sv, "is_focused"sv, "is_decorated"sv,
    "is_resizable"sv, "is_maximizable"sv, "is_minimizable"sv, "is_closable"sv, "is_visible"sv, "is_enabled"sv,
    "title"sv, "current_monitor"sv, "primary_monitor"sv, "monitor_from_point"sv, "available_monitors"sv,
    "cursor_position"sv, "theme"sv, "is_always_on_top"sv, "activity_name"sv, "scene_identifier"sv,
    "internal_toggle_maximize"sv};

// Keys are in byte order; each CommandGroupTable's spans view the arrays above, which live for the
// whole program.
constexpr std::array kGroups = {
    CommandGroupTable{"core:app", kAppCommands, kAppDefault},
    CommandGroupTable{"core:event", kEventCommands, kEventDefault},
    CommandGroupTable{"core:image", kImageCommands, kImageDefault},
    CommandGroupTable{"core:menu", kMenuCommands, kMenuDefault},
    CommandGroupTable{"core:path", kPathCommands, kPathDefault},
    CommandGroupTable{"core:resources", kResourcesCommands, kResourcesDefault},
    CommandGroupTable{"core:tray", kTrayCommands, kTrayDefault},
    CommandGroupTable{"core:webview", kWebviewCommands, kWebviewDefault},
    CommandGroupTable{"core:window", kWindowCommands, kWindowDefault},
};

// Each entry's command is in its group's command table, so the catalogue still holds its two
// permissions; five of the six are also in a default set.
constexpr std::array kUnrecognised = {
    UnrecognisedCommand{"core:app", "register_listener"},  UnrecognisedCommand{"core:app", "remove_listener"},
    UnrecognisedCommand{"core:webview", "internal_toggle_devtools"},
    UnrecognisedCommand{"core:window", "activity_name"},   UnrecognisedCommand{"core:window", "scene_identifier"},
    UnrecognisedCommand{"core:window", "set_badge_label"},
};

// The same nine keys as kGroups, in the order the "core" default set lists them.
constexpr std::array kCoreDefaultGroups = {"core:path"sv,  "core:event"sv,     "core:window"sv,
                                           "core:webview"sv, "core:app"sv,     "core:image"sv,
                                           "core:resources"sv, "core:menu"sv,  "core:tray"sv};

// clang-format on

// Texts and lists hold exactly their length (as far as the string type allows).
std::string exact(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  out.append(s);
  return out;
}

// A one-element command list for a single rule, with capacity exactly one.
std::vector<std::string> one(std::string_view command) {
  std::vector<std::string> v;
  v.reserve(1);
  v.push_back(exact(command));
  return v;
}

// Every default set is named "default", and its second field is left empty.
PermissionBundle default_bundle(std::vector<std::string> members) {
  return PermissionBundle{exact("default"), std::string(), std::move(members)};
}

// Builds one group: the default set first, then every command's "allow-" rule, then every
// command's "deny-" rule.
GroupPermissions make_group(const CommandGroupTable& table) {
  std::vector<std::string> members;
  members.reserve(table.default_set.size());
  // For example, the default command "twine_version" becomes the member "allow-twine-version".
  for (auto c : table.default_set) members.push_back(permission_id("allow-", c));
  GroupPermissions group;
  group.default_set = default_bundle(std::move(members));
  // "allow-..." sorts before "deny-...", and the command table is in byte order, so
  // these inserts run in ascending key order.
  for (auto verb : {"allow-"sv, "deny-"sv}) {
    for (auto c : table.commands) {
      // Key and rule id are the same text, built twice because the key is moved into the insert.
      std::string key = permission_id(verb, c);
      PermissionRule rule;
      rule.id = permission_id(verb, c);
      (verb == "allow-"sv ? rule.commands_allowed : rule.commands_denied) = one(c);
      (void)insert_permission(group, std::move(key), std::move(rule));
    }
  }
  return group;
}

}  // namespace

// Each accessor views a static constexpr array, so the span it returns is valid for the whole run.
std::span<const CommandGroupTable> command_group_tables() { return kGroups; }
std::span<const UnrecognisedCommand> unrecognised_commands() { return kUnrecognised; }
std::span<const std::string_view> core_default_groups() { return kCoreDefaultGroups; }

// Each underscore becomes a hyphen and every other byte is kept, so the length is exactly verb
// plus command; ("deny-", "set_title_bar_style") gives "deny-set-title-bar-style".
std::string permission_id(std::string_view verb, std::string_view command) {
  std::string id;
  id.reserve(verb.size() + command.size());
  id.append(verb);
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

// "core" is inserted before the nine command groups; since it is a prefix of every "core:..." key
// and kGroups is in key order, all inserts run in ascending key order.
PermissionCatalog build_permission_catalog() {
  PermissionCatalog catalog;
  {
    // The core group has no rules of its own, only a default set that refers to the other groups'
    // default sets.
    std::string key = exact(kCoreGroupKey);
    std::vector<std::string> members;
    members.reserve(kCoreDefaultGroups.size());
    for (auto g : kCoreDefaultGroups) {
      std::string id;
      // Eight bytes for ":default": "core:path" (9 bytes) reserves 17 and becomes
      // "core:path:default".
      id.reserve(g.size() + 8);
      id.append(g).append(":default");
      members.push_back(std::move(id));
    }
    GroupPermissions core;
    core.default_set = default_bundle(std::move(members));
    (void)insert_group(catalog, std::move(key), std::move(core));
  }
  for (const auto& table : kGroups) {
    // The catalogue owns its keys, so each table key is copied out of its constexpr view.
    std::string key = exact(table.key);
    (void)insert_group(catalog, std::move(key), make_group(table));
  }
  // Ten groups in all: "core" plus the nine tables.
  return catalog;
}

}  // namespace tallywren
