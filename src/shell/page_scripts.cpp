/*
 * Fills the page-script templates and builds a web view's start-up script from them. Each render
 * function swaps placeholders with replace_all: values go in as JSON.parse literals made by
 * script_literal, while texts marked __RAW_ go in as they stand. render_page_init_script fills the
 * start-up template, puts the message road and the prototype freeze before it, adds the group
 * scripts after it, and wraps the whole in an origin check when an origin is given.
 */
#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

#include "shell/js_sources.h"
#include "shell/script_literal.h"

namespace twine {

std::string render_path_page_script(const tallywren::os::OsProfile& os) {
  // The separator goes in as an expression, so "/" becomes JSON.parse('"/"') and a Windows
  // backslash cannot break the template's own quoting.
  std::string script = replace_all(std::string(js::path), "__TEMPLATE_sep__", script_literal(os.path_separator));
  return replace_all(std::move(script), "__TEMPLATE_delimiter__", script_literal(os.path_delimiter));
}

std::string render_event_page_script(std::string_view listeners_object_id) {
  std::string unregister = replace_all(std::string(js::unregister_listener), "__TEMPLATE_listeners_object_id__",
                                       script_literal(listeners_object_id));
  // The unregister function gets its own placeholder filled first, and only then goes into the
  // event template, so the event template never sees that placeholder.
  return replace_all(std::string(js::event), "__RAW_unregister_listener_function__", unregister);
}

std::string render_window_page_script(const tallywren::os::OsProfile& os) {
  return replace_all(std::string(js::window), "__TEMPLATE_os_name__", script_literal(os.name));
}

std::string render_message_road_script(std::string_view handler) {
  return replace_all(std::string(js::message_road), "__RAW_message_handler__", handler);
}

// Any group name other than these three, including an empty one, gives none.
std::optional<std::string> builtin_group_page_script(std::string_view group, std::string_view listeners_object_id,
                                                     const tallywren::os::OsProfile& os) {
  if (group == "path") return render_path_page_script(os);
  if (group == "event") return render_event_page_script(listeners_object_id);
  if (group == "window") return render_window_page_script(os);
  return std::nullopt;
}

std::string render_page_init_script(const PageInitInputs& in, const tallywren::os::OsProfile& os) {
  std::string init(js::page_init);
  init = replace_all(std::move(init), "__TEMPLATE_os_name__", script_literal(os.name));
  init = replace_all(std::move(init), "__TEMPLATE_listeners_function_id__", script_literal(in.listeners_function_id));
  init = replace_all(std::move(init), "__TEMPLATE_listeners_object_id__", script_literal(in.listeners_object_id));
  // The pattern is already JSON text, so it is wrapped as it is: {"pattern":"brownfield"}
  // evaluates to that object, not to a string holding it.
  init = replace_all(std::move(init), "__TEMPLATE_bridge_pattern__", json_text_literal(in.bridge_pattern_json));
  // Raw texts last, so that nothing inside them is taken for a placeholder.
  init = replace_all(std::move(init), "__RAW_ipc_script__", in.bridge_script);

  std::string out;
  // The message road goes first so that window.ipc exists before the bridge in the template runs.
  if (!in.message_road_script.empty()) {
    out.append(in.message_road_script);
    out += '\n';
  }
  if (in.freeze_prototype) {
    out.append(js::freeze_prototype);
    out += '\n';
  }
  out += init;
  for (std::string_view group_script : in.group_scripts) {
    out += '\n';
    out.append(group_script);
  }
  // An empty origin leaves the script unguarded, so it runs in any document.
  return in.page_origin.empty() ? out : only_in_origin(in.page_origin, out);
}

OriginGuard::OriginGuard(std::string_view origin)
    // An origin is ASCII, so its JSON text (all ASCII) is a string literal of the script as it
    // stands: no parse on every answer this guards.
    : open_("if (window.location.origin === " + nlohmann::json(std::string(origin)).dump(-1, ' ', true) + ") {\n") {}

std::string OriginGuard::wrap(std::string_view script) const {
  std::string out;
  out.reserve(open_.size() + script.size() + 3);
  // The closing brace sits on its own line, so a script that ends in a // comment cannot comment
  // it out.
  out.append(open_).append(script).append("\n}\n");
  return out;
}

std::string only_in_origin(std::string_view origin, std::string_view script) {
  return OriginGuard(origin).wrap(script);
}

}  // namespace twine
