#pragma once
// The desktop shell as the client sees it: a builder with defaults, the build, the run.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "app_context/app_context.h"
#include "core/result.h"
#include "os/command_line.h"
#include "shell/backend.h"
#include "shell/command_group.h"
#include "shell/dispatch.h"
#include "shell/page_call.h"
#include "shell/shell_error.h"
#include "shell/window_record.h"

namespace twine {

class ShellApp;

// Values of any type, one per type; the first value of a type stays.
class StateTable {
 public:
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::move(value));
    return inserted;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// A mutex that remembers a failure that unwound through a holder, like the group store's.
class PoisonableMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonableMutex& m) : m_(m), lock_(m.mutex_), uncaught_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > uncaught_) m_.poisoned_ = true;
    }
    // Held now: whether a failure went through an earlier holder.
    bool poisoned() const { return m_.poisoned_; }

   private:
    PoisonableMutex& m_;
    std::lock_guard<std::mutex> lock_;
    int uncaught_;
  };

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
};

// What a page call brought, its key left out: test builds watch the roads with it.
struct ReceivedCall {
  CallRoad road = CallRoad::CustomProtocol;
  std::string command;
  std::optional<std::string> page_address;
};
using CallObserver = std::function<void(const ReceivedCall&)>;

using SetupHook = std::function<tallywren::Status<ShellError>(ShellApp&)>;

struct ShellBuilder {
  bool any_thread = false;
  SetupHook setup = [](ShellApp&) { return tallywren::Status<ShellError>{}; };
  CommandHandler command_handler = decline_every_call;
  std::string bridge_script;
  std::string call_key;
  std::vector<CommandGroupDefinition> command_groups;
  std::map<std::string, std::function<SchemeResponse(const SchemeRequest&)>> uri_scheme_handlers;
  DeviceEventFilter device_event_filter = DeviceEventFilter::Unfocused;
  CallObserver call_observer;  // absent in the client
};

ShellBuilder default_shell_builder(std::string call_key, std::string bridge_script);

// A registered command group and its initialisation state.
struct CommandGroup {
  CommandGroupDefinition definition;
  ShellApp* shell = nullptr;  // renewed at each initialisation
};

// The groups, one per name, in registration order.
class CommandGroupStore {
 public:
  PoisonableMutex mutex;
  std::vector<std::unique_ptr<CommandGroup>> groups;
  const CommandGroup* find(const std::string& name) const;
};

// The command-line arguments as OS strings (bytes on Linux, UTF-16 on Windows).
using OsString = tallywren::os::OsString;
struct EnvironmentState {
  std::vector<OsString> args;
};
// The shell's scope state: managed as the shell's record of it, it carries nothing here.
struct ScopeState {};

// The shell's manager: owns the context, the key and the script for the whole run.
struct Manager {
  tallywren::AppContext context;
  std::string call_key;
  std::string bridge_script;
  std::string listeners_function_id;
  std::string listeners_object_id;
  CommandHandler command_handler;
  CallObserver call_observer;
  std::map<std::string, std::function<SchemeResponse(const SchemeRequest&)>> uri_scheme_handlers;
  StateTable state;
  CommandGroupStore groups;
  std::mutex access_control_mutex;  // the one lock on the access-control record
  // The open windows; the map itself is only touched on the loop's thread.
  std::map<WindowId, std::unique_ptr<WindowRecord>> windows;
  // What page-call dispatch reads, made at the first call and kept for the run.
  std::shared_ptr<const DispatchEnvironment> dispatch_environment;
};

// The shell's record of its event loop: the thread that builds the shell and then the one
// that runs the loop write their id here. Nothing in this client reads it yet.
struct EventLoopRecord {
  std::mutex mutex;
  std::uint64_t main_thread_id = 0;
};

// Groups and the asset table keep its address, so it never moves: it lives on the heap from
// its build until the process ends.
class ShellApp {
 public:
  ShellApp() = default;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  std::unique_ptr<Manager> manager;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<EventLoopRecord> loop_record;
  std::optional<SetupHook> setup;
  bool setup_done = false;
};

using ShellAppPtr = std::unique_ptr<ShellApp>;

// Over the backend that main picked for this system (tests hand in a fake one).
[[nodiscard]] tallywren::Result<ShellAppPtr, ShellError> build_shell(ShellBuilder builder,
                                                                     tallywren::AppContext context,
                                                                     std::unique_ptr<Backend> backend);

// Runs the loop and ends the process with its exit code; returns only when setting up the
// windows at the loop's start failed, with the stop for main to make.
[[nodiscard]] tallywren::Status<ShellError> run_shell(ShellAppPtr app);
// The loop itself, owning the shell for the run: its exit code, or the set-up failure.
[[nodiscard]] tallywren::Result<int, ShellError> run_shell_loop(ShellAppPtr app);

// Pieces of the build, visible for tests.
[[nodiscard]] tallywren::Status<ShellError> use_fixed_webview_runtime(const tallywren::AppSettings& settings);
[[nodiscard]] tallywren::Result<CommandGroup, ShellError> finish_command_group(CommandGroupDefinition definition);
[[nodiscard]] tallywren::Status<ShellError> register_command_group(ShellApp& app, CommandGroup group);
[[nodiscard]] tallywren::Status<ShellError> initialize_command_groups(ShellApp& app);

}  // namespace twine
