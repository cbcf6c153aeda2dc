#pragma once
// The page scripts of the built-in command groups and the start-up script of a web view.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/os_profile.h"

namespace twine {

std::string render_path_page_script(const tallywren::os::OsProfile& os = tallywren::os::profile());
std::string render_event_page_script(std::string_view listeners_object_id);
std::string render_window_page_script(const tallywren::os::OsProfile& os = tallywren::os::profile());

// The page script of a built-in group by its name; none for the groups that have none.
std::optional<std::string> builtin_group_page_script(std::string_view group, std::string_view listeners_object_id,
                                                     const tallywren::os::OsProfile& os = tallywren::os::profile());

// window.ipc.postMessage over the engine's message handler, `handler` being the script
// expression that names it (the backend's message_handler()).
std::string render_message_road_script(std::string_view handler);

// What a web view's start-up script is made of. The views must outlive the call.
struct PageInitInputs {
  std::string_view bridge_script;
  std::vector<std::string_view> group_scripts;  // in the order of the groups
  std::string_view bridge_pattern_json;         // {"pattern":"brownfield"}, the context's own JSON
  bool freeze_prototype = false;
  std::string_view listeners_function_id;
  std::string_view listeners_object_id;
  // The origin (as location.origin reads it) of the documents the script may run in; empty:
  // any. The engine's own filter may be coarser, so the script checks it again itself.
  std::string_view page_origin;
  // The engine's window.ipc, which the bridge needs; first of all when given.
  std::string_view message_road_script;
};

// The whole start-up script: the prototype freeze when asked, the page-internals object,
// the bridge, then each group's script, all behind the origin check.
std::string render_page_init_script(const PageInitInputs& inputs,
                                    const tallywren::os::OsProfile& os = tallywren::os::profile());

// `script`, run only when the document's origin is `origin`. location.origin cannot be
// redefined by a page, so this holds against the page's own scripts too.
std::string only_in_origin(std::string_view origin, std::string_view script);
// The same check, its opening worked out once, for scripts run again and again.
class OriginGuard {
 public:
  explicit OriginGuard(std::string_view origin);
  std::string wrap(std::string_view script) const;

 private:
  std::string open_;
};

}  // namespace twine
