#include "shell/shell_internal.h"

#include "shell/bridge.h"
#include "shell/page_scripts.h"

namespace twine {

std::vector<CommandGroupDefinition> builtin_command_groups() {
  std::vector<CommandGroupDefinition> groups;
  for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
    CommandGroupDefinition d;
    d.name = name;
    d.page_script = builtin_group_page_script(name, kListenersObjectId);
    d.recognises = [](const std::string&) { return false; };
    d.handle = [](const std::string&, const PageCall&) { return CallAnswer::error_text("not available"); };
    groups.push_back(std::move(d));
  }
  return groups;
}

CommandGroupDefinition make_channel_group(ShellApp&) {
  CommandGroupDefinition d;
  d.name = std::string(kChannelGroupName);
  d.recognises = [](const std::string& c) { return c == "fetch"; };
  d.handle = [](const std::string&, const PageCall&) { return CallAnswer::error_text("unknown channel"); };
  return d;
}

std::vector<OsString> collect_process_arguments() { return {}; }

const tallywren::Url& local_origin() {
#ifdef _WIN32
  static const tallywren::Url origin = *tallywren::parse_url("http://twine.localhost/");
#else
  static const tallywren::Url origin = *tallywren::parse_url("twine://localhost/");
#endif
  return origin;
}

std::string page_init_script(const ShellApp& app) {
  const Manager& m = *app.manager;
  PageInitInputs inputs;
  inputs.bridge_script = m.bridge_script;
  for (const auto& g : m.groups.groups)
    if (g->definition.page_script) inputs.group_scripts.push_back(*g->definition.page_script);
  inputs.bridge_pattern_json = tallywren::bridge_pattern_json(m.context.bridge_pattern);
  inputs.freeze_prototype = m.context.settings.security.freeze_prototype;
  inputs.listeners_function_id = m.listeners_function_id;
  inputs.listeners_object_id = m.listeners_object_id;
  return render_page_init_script(inputs);
}

}  // namespace twine

namespace twine {

std::optional<CallAnswer> dispatch_call(ShellApp& app, PageCall call) {
  if (call.key != app.manager->call_key) return std::nullopt;
  return CallAnswer::error_text("Command " + call.command + " not allowed by ACL");
}

}  // namespace twine
