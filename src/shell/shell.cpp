#include "shell/shell.h"

#include <exception>

#include "base/runtime.h"
#include "os/os.h"
#include "os/os_profile.h"
#include "shell/bridge.h"
#include "shell/channel.h"
#include "shell/shell_internal.h"

namespace twine {

using tallywren::Err;
using tallywren::Status;

std::string_view shell_error_kind_name(ShellErrorKind kind) {
  switch (kind) {
    case ShellErrorKind::Runtime: return "Runtime";
    case ShellErrorKind::PluginInitialization: return "PluginInitialization";
    case ShellErrorKind::Setup: return "Setup";
    case ShellErrorKind::Window: return "Window";
    case ShellErrorKind::Stop: return "Stop";
  }
  return "Runtime";
}

std::string ShellError::debug() const {
  if (kind == ShellErrorKind::Stop) return details;
  return std::string(shell_error_kind_name(kind)) + "(\"" + details + "\")";
}

namespace {

Err<ShellError> stop(std::string text) { return Err(ShellError{ShellErrorKind::Stop, std::move(text)}); }

}  // namespace

ShellBuilder default_shell_builder(std::string call_key, std::string bridge_script) {
  ShellBuilder b;
  b.call_key = std::move(call_key);
  b.bridge_script = std::move(bridge_script);
  return b;
}

const CommandGroup* CommandGroupStore::find(const std::string& name) const {
  for (const auto& g : groups)
    if (g->definition.name == name) return g.get();
  return nullptr;
}

tallywren::Result<CommandGroup, ShellError> finish_command_group(CommandGroupDefinition definition) {
  if (definition.name == "core" || definition.name == "twine") {
    return stop("valid plugin: ReservedName(\"" + definition.name + "\")");
  }
  return CommandGroup{std::move(definition), nullptr};
}

namespace {

// Renews the group's handle on the running shell; its set-up work runs the first time only.
Status<ShellError> initialize_group(ShellApp& app, CommandGroup& group) {
  const auto& settings = app.manager->context.settings.command_group_settings;
  auto it = settings.find(group.definition.name);
  const nlohmann::json section = it == settings.end() ? nlohmann::json(nullptr) : it->second;
  group.shell = &app;
  if (group.definition.setup) {
    auto setup = std::exchange(group.definition.setup, nullptr);
    if (auto failure = setup(section)) {
      return Err(ShellError{ShellErrorKind::PluginInitialization, group.definition.name + ": " + *failure});
    }
  }
  return {};
}

}  // namespace

Status<ShellError> register_command_group(ShellApp& app, CommandGroup group) {
  auto boxed = std::make_unique<CommandGroup>(std::move(group));
  CommandGroupStore& store = app.manager->groups;
  PoisonableMutex::Guard guard(store.mutex);
  if (guard.poisoned()) return stop("poisoned plugin store");
  TRY(initialize_group(app, *boxed));
  std::erase_if(store.groups, [&](const auto& g) { return g->definition.name == boxed->definition.name; });
  store.groups.push_back(std::move(boxed));
  return {};
}

Status<ShellError> initialize_command_groups(ShellApp& app) {
  CommandGroupStore& store = app.manager->groups;
  PoisonableMutex::Guard guard(store.mutex);
  if (guard.poisoned()) return stop("poisoned plugin store");
  for (auto& g : store.groups) {
    TRY(initialize_group(app, *g));
  }
  return {};
}

tallywren::Result<ShellAppPtr, ShellError> build_shell(ShellBuilder builder, tallywren::AppContext context,
                                                       std::unique_ptr<Backend> backend) {
  // On the heap from the start: every group keeps this address for the run.
  ShellAppPtr owner = std::make_unique<ShellApp>();
  ShellApp& app = *owner;
  // 1. The manager owns the context, the key and the script from here on.
  app.manager = std::make_unique<Manager>();
  app.manager->context = std::move(context);
  app.manager->call_key = std::move(builder.call_key);
  app.manager->bridge_script = std::move(builder.bridge_script);
  app.manager->listeners_function_id = std::string(kListenersFunctionId);
  app.manager->listeners_object_id = std::string(kListenersObjectId);
  app.manager->command_handler = std::move(builder.command_handler);
  app.manager->call_observer = std::move(builder.call_observer);
  app.manager->uri_scheme_handlers = std::move(builder.uri_scheme_handlers);

  // 2. A fixed engine runtime folder, when the packaging asks for one.
  TRY(use_fixed_webview_runtime(app.manager->context.settings));

  // 3. The event loop on the main thread (DPI awareness, hidden window, waiting thread).
  if (!builder.any_thread && !tallywren::os::is_main_thread()) {
    return stop("the event loop must be created on the main thread; use the any-thread option to create it elsewhere");
  }
  app.backend = std::move(backend);
  TRY(app.backend->create_event_loop(EventLoopOptions{builder.any_thread, true}));
  // 4. Menu events reach the loop through the backend; there is no menu here.
  // 5. Raw input with the builder's device-event filter; failures are ignored.
  app.backend->register_raw_input(builder.device_event_filter);
  // 6. No menu.

  // 7. The built-in command groups, in their fixed order.
  for (auto& definition : builtin_command_groups()) {
    CommandGroup group = TRY(finish_command_group(std::move(definition)));
    TRY(register_command_group(app, std::move(group)));
  }
  for (auto& definition : builder.command_groups) {
    CommandGroup group = TRY(finish_command_group(std::move(definition)));
    TRY(register_command_group(app, std::move(group)));
  }

  // 8. The command line, as the shell's environment state.
  app.manager->state.manage(EnvironmentState{collect_process_arguments()});
  // 9. Scope state (empty) and the channel data queue.
  app.manager->state.manage(ScopeState{});
  app.manager->state.manage(ChannelQueueState{});
  auto channel = make_channel_group(app);
  // 10. The channel group, the ninth.
  CommandGroup channel_group = TRY(finish_command_group(std::move(channel)));
  TRY(register_command_group(app, std::move(channel_group)));
  // 11. Second initialisation of every group; set-up work does not run again.
  TRY(initialize_command_groups(app));

  // 12. The loop record holds the building thread's id; setup has not run.
  app.loop_record = std::make_unique<EventLoopRecord>();
  const auto* self = tallywren::rt::current_thread();
  app.loop_record->main_thread_id = self ? self->id : 0;
  app.setup = std::move(builder.setup);
  app.setup_done = false;
  return owner;
}

}  // namespace twine

namespace twine {

Status<ShellError> use_fixed_webview_runtime(const tallywren::AppSettings& settings) {
  auto folder = tallywren::fixed_runtime_folder(settings.bundle.webview_runtime_mode);
  if (!folder) return {};
  auto exe = tallywren::os::executable_path();
  if (!exe) return {};
  const tallywren::os::OsProfile& system = tallywren::os::profile();
  auto slash = exe->find_last_of(system.folder_separators);
  if (slash == std::string::npos) return {};  // no parent folder
  std::string value = exe->substr(0, slash + 1) + std::string(*folder);
  const std::string name(system.fixed_runtime_variable);
  if (auto set = tallywren::os::set_environment_variable(name, value); !set) {
    return stop("failed to set environment variable `" + nlohmann::json(name).dump() + "` to `" +
                nlohmann::json(value).dump() + "`: " + set.error().debug());
  }
  return {};
}

}  // namespace twine
