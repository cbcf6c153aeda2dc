/*
 * Assembles what a shell's pages and page calls draw on: the built-in command groups with their
 * page scripts, the channel group over the queue in the state table, the origin that marks the
 * front end's own pages, and the start-up script each page receives. page_init_script reads the
 * manager's bridge script, the page scripts of the groups registered at that moment in
 * registration order, and the backend's message handler. dispatch_call builds one shared dispatch
 * environment at the first call and hands every later call to dispatch_page_message with that same
 * environment.
 */
#include "shell/shell_internal.h"

#include "os/os_profile.h"
#include "shell/bridge.h"
#include "shell/builtin_groups.h"
#include "shell/channel.h"
#include "shell/command_line.h"
#include "shell/dispatch.h"
#include "shell/page_scripts.h"

namespace twine {

// Every built-in group's script is rendered against the same fixed listeners object id, so all of
// them name the same listeners object.
std::vector<CommandGroupDefinition> builtin_command_groups() {
  std::vector<CommandGroupDefinition> groups = builtin_group_handlers();
  for (auto& d : groups) d.page_script = builtin_group_page_script(d.name, kListenersObjectId);
  return groups;
}

// ChannelQueueState must already be managed in the state table: get returns nullptr for a type
// never managed, and its result is dereferenced here.
CommandGroupDefinition make_channel_group(ShellApp& app) {
  return channel_group_definition(app.manager->state.get<ChannelQueueState>()->queue);
}

std::vector<OsString> collect_process_arguments() { return collect_command_line(); }

// The origin is computed from the OS profile's local-page settings at the first call; every later
// call returns that same object.
const tallywren::Url& local_origin() {
  static const tallywren::Url origin = LocalAddressing(tallywren::os::profile().local_pages).origin();
  return origin;
}

ScriptOrigin frontend_script_origin(const ShellApp& app) {
  const std::optional<tallywren::Url>& frontend = app.manager->context.settings.frontend_address;
  const tallywren::Url& url = frontend ? *frontend : local_origin();
  return ScriptOrigin{url.scheme, url.hostname(), url.port};
}

std::string origin_text(const ScriptOrigin& origin) {
  std::string text = origin.scheme + "://" + origin.host;
  if (origin.port) text += ":" + std::to_string(*origin.port);
  return text;
}

std::string page_init_script(const ShellApp& app) {
  const Manager& m = *app.manager;
  PageInitInputs inputs;
  inputs.bridge_script = m.bridge_script;
  // Only groups that carry a page script contribute one, in the store's registration order.
  for (const auto& g : m.groups.groups)
    if (g->definition.page_script) inputs.group_scripts.push_back(*g->definition.page_script);
  inputs.bridge_pattern_json = tallywren::bridge_pattern_json(m.context.bridge_pattern);
  inputs.freeze_prototype = m.context.settings.security.freeze_prototype;
  inputs.listeners_function_id = m.listeners_function_id;
  inputs.listeners_object_id = m.listeners_object_id;
  const std::string origin = origin_text(frontend_script_origin(app));
  inputs.page_origin = origin;
  // Without a backend, or when its message handler name is empty, the message-road script stays
  // empty and pages get no message road.
  const std::string message_road = app.backend && !app.backend->message_handler().empty()
                                       ? render_message_road_script(app.backend->message_handler())
                                       : std::string();
  inputs.message_road_script = message_road;
  return render_page_init_script(inputs);
}

}  // namespace twine

namespace twine {

namespace {

// find_group captures the manager by reference, so the environment is only usable while that
// manager lives; since groups are looked up through it at each call, groups registered after it is
// built are still found.
std::shared_ptr<const DispatchEnvironment> make_dispatch_environment(Manager& m) {
  auto env = std::make_shared<DispatchEnvironment>(DispatchEnvironment{
      .access_lock = m.access_control_mutex,
      .access_control = m.context.access_control,
      .frontend_url = m.context.settings.frontend_address,
      .local = LocalAddressing(tallywren::os::profile().local_pages),
      .custom_schemes = {},
      .find_group = [&m](const std::string& name) -> const CommandGroupDefinition* {
        const CommandGroup* g = m.groups.find(name);
        return g ? &g->definition : nullptr;
      },
      .client_handler = m.command_handler,
  });
  // Only the scheme names are listed, in the map's key order; the handlers themselves stay in the
  // manager.
  for (const auto& [scheme, handler] : m.uri_scheme_handlers) env->custom_schemes.push_back(scheme);
  return env;
}

}  // namespace

std::optional<CallAnswer> dispatch_call(ShellApp& app, const WindowRecord& window, const AdmittedCall& call) {
  Manager& m = *app.manager;
  // Everything in it is fixed once the shell is built; groups are looked up per call.
  if (!m.dispatch_environment) m.dispatch_environment = make_dispatch_environment(m);
  return dispatch_page_message(call, *m.dispatch_environment, &window);
}

}  // namespace twine
