#include "shell/shell_internal.h"

namespace twine {

std::vector<CommandGroupDefinition> builtin_command_groups() {
  std::vector<CommandGroupDefinition> groups;
  for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
    CommandGroupDefinition d;
    d.name = name;
    d.recognises = [](const std::string&) { return false; };
    d.handle = [](const std::string&, const PageCall&) { return CallAnswer::error_text("not available"); };
    groups.push_back(std::move(d));
  }
  return groups;
}

CommandGroupDefinition make_channel_group(ShellApp&) {
  CommandGroupDefinition d;
  d.name = "__TWINE_CHANNEL__";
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

std::string page_init_script(const ShellApp& app) { return app.manager->bridge_script; }

}  // namespace twine
