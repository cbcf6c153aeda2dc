// The shell's build, against a fake backend: order, group store, state table, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app_context/permission_catalog.h"
#include "base/glob.h"
#include "base/runtime.h"
#include "os/os.h"
#include "shell/callback_guard.h"
#include "shell/dispatch.h"
#include "shell/ipc_protocol.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"

namespace twine {
namespace {

// Records each window spec and each evaluated script and numbers windows 1, 2, ... in creation
// order. run() calls on_ready, then the optional during_loop hook, then on_loop_destroyed, and
// returns the code set by request_exit, or -1 if none was set.
struct FakeBackend final : Backend {
  bool fail_loop = false;
  std::vector<NativeWindowSpec> created;
  std::vector<std::string> scripts;
  int exit_code = -1;
  // Runs after the ready event, as the loop's messages would.
  std::function<void(ShellEvents&)> during_loop;

  tallywren::Status<ShellError> create_event_loop(const EventLoopOptions&) override {
    if (fail_loop) return tallywren::Err(ShellError{ShellErrorKind::Runtime, "no display"});
    return {};
  }
  void register_raw_input(DeviceEventFilter) override {}
  tallywren::Result<WindowId, ShellError> create_window(const NativeWindowSpec& spec) override {
    created.push_back(spec);
    // The id is the count after the push, so the first window is WindowId(1), which the tests
    // below address directly.
    return WindowId(created.size());
  }
  void evaluate_script(WindowId, const std::string& script) override { scripts.push_back(script); }
  // As every backend runs it: no message is taken once an exit was asked for at the start.
  int run(ShellEvents& events) override {
    events.on_ready();
    // A failing setup hook asks for an exit inside on_ready, so the check here stops the hook from
    // delivering any message after that.
    if (during_loop && !exit_requested) during_loop(events);
    events.on_loop_destroyed();
    return exit_code;
  }
  void request_exit(int code) override {
    exit_code = code;
    exit_requested = true;
  }
  bool exit_requested = false;
};

// An app context built over an empty asset table.
tallywren::AppContext context() { return tallywren::build_app_context(tallywren::make_empty_asset_table()); }

// By default the shell is built with call key "key" and bridge script "script", which the tests
// below check and use in their messages.
ShellAppPtr built(ShellBuilder builder = default_shell_builder("key", "script"),
                  std::unique_ptr<FakeBackend> backend = std::make_unique<FakeBackend>()) {
  auto app = build_shell(std::move(builder), context(), std::move(backend));
  EXPECT_TRUE(app.ok());
  return std::move(app).value();
}

std::vector<std::string> group_names(const ShellApp& app) {
  std::vector<std::string> names;
  // Names come out in store order, which is also the order of registration.
  for (const auto& g : app.manager->groups.groups) names.push_back(g->definition.name);
  return names;
}

CommandGroupDefinition group(std::string name,
                             std::function<std::optional<std::string>(const nlohmann::json&)> setup = {}) {
  CommandGroupDefinition d;
  d.name = std::move(name);
  // The group recognises no command. The setup callback returns error text, or nullopt when it
  // succeeds.
  d.recognises = [](const std::string&) { return false; };
  d.setup = std::move(setup);
  return d;
}

TEST(ShellBuild, RegistersTheNineGroupsInOrder) {
  ShellAppPtr owner = built();
  ShellApp& app = *owner;
  EXPECT_EQ(group_names(app), (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources",
                                                        "image", "menu", "__TWINE_CHANNEL__"}));
  EXPECT_FALSE(app.setup_done);
  EXPECT_EQ(app.manager->call_key, "key");
  EXPECT_EQ(app.manager->bridge_script, "script");
  EXPECT_NE(app.manager->state.get<EnvironmentState>(), nullptr);
}

TEST(ShellBuild, FailedEventLoopIsARuntimeError) {
  auto backend = std::make_unique<FakeBackend>();
  backend->fail_loop = true;
  auto app = build_shell(default_shell_builder("k", "s"), context(), std::move(backend));
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().kind, ShellErrorKind::Runtime);
  // debug() renders the error as its kind followed by the quoted detail.
  EXPECT_EQ(app.error().debug(), "Runtime(\"no display\")");
}

TEST(ShellGroups, ReRegisteringANameReplacesTheGroupAndKeepsOrder) {
  ShellAppPtr owner = built();
  ShellApp& app = *owner;
  int which = 0;
  auto first = group("extra", [&](const nlohmann::json&) {
    which = 1;
    return std::nullopt;
  });
  auto second = group("path", [&](const nlohmann::json&) {
    which = 2;
    return std::nullopt;
  });
  ASSERT_TRUE(register_command_group(app, finish_command_group(std::move(first)).value()).ok());
  ASSERT_TRUE(register_command_group(app, finish_command_group(std::move(second)).value()).ok());
  // register_command_group runs setup at once, and the replacement "path" ran last.
  EXPECT_EQ(which, 2);
  // The old "path" is removed from its first slot and the new one is appended after "extra", so
  // re-registering a name moves it to the end.
  EXPECT_EQ(group_names(app), (std::vector<std::string>{"event", "window", "webview", "app", "resources", "image",
                                                        "menu", "__TWINE_CHANNEL__", "extra", "path"}));
}

TEST(ShellGroups, SetupRunsOnceWithNullSettingsAcrossBothPasses) {
  ShellBuilder builder = default_shell_builder("k", "s");
  // The counters are shared pointers captured by value, because the callback is copied into the
  // builder and moved into the shell, while the test still reads the counts afterwards.
  auto runs = std::make_shared<int>(0);
  auto sections = std::make_shared<std::vector<nlohmann::json>>();
  builder.command_groups.push_back(group("counted", [runs, sections](const nlohmann::json& section) {
    ++*runs;
    sections->push_back(section);
    return std::nullopt;
  }));
  ShellAppPtr app = built(std::move(builder));
  EXPECT_EQ(*runs, 1);
  ASSERT_EQ(sections->size(), 1u);
  // No settings section names this group, so its setup receives JSON null, and only once even
  // though the build makes two passes.
  EXPECT_TRUE(sections->front().is_null());
}

TEST(ShellRun, EveryGroupRefersToTheRunningShellOnceTheLoopOwnsIt) {
  ShellBuilder builder = default_shell_builder("k", "s");
  auto refers = std::make_shared<std::vector<bool>>();
  builder.setup = [refers](ShellApp& running) {
    // The hook runs with the loop already owning the app, and every group's shell pointer must
    // equal that running ShellApp.
    for (const auto& g : running.manager->groups.groups) refers->push_back(g->shell == &running);
    return tallywren::Status<ShellError>{};
  };
  ShellAppPtr app = built(std::move(builder));
  EXPECT_TRUE(run_shell_loop(std::move(app)).ok());
  EXPECT_EQ(*refers, std::vector<bool>(9, true));
}

TEST(ShellGroups, FailingSetupIsAPluginInitializationErrorAndLeavesTheStore) {
  ShellAppPtr owner = built();
  ShellApp& app = *owner;
  auto before = group_names(app);
  auto st = register_command_group(
      app, finish_command_group(group("broken", [](const nlohmann::json&) { return std::string("no luck"); })).value());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, ShellErrorKind::PluginInitialization);
  // The details read "group name: setup's message", and the store is left exactly as it was.
  EXPECT_EQ(st.error().details, "broken: no luck");
  EXPECT_EQ(group_names(app), before);
}

TEST(ShellGroups, AReservedNameIsAStopWithItsOwnText) {
  for (const char* name : {"core", "twine"}) {
    auto finished = finish_command_group(group(name));
    ASSERT_FALSE(finished.ok()) << name;
    EXPECT_EQ(finished.error().kind, ShellErrorKind::Stop);
    EXPECT_EQ(finished.error().debug(), "valid plugin: ReservedName(\"" + std::string(name) + "\")");
  }
  // "twined" passes, so the reserved names are matched whole, not as prefixes.
  EXPECT_TRUE(finish_command_group(group("twined")).ok());
}

TEST(CallbackGuard, KeepsTheFirstFailureRunsNothingAfterItAndRaisesItOnce) {
  CallbackGuard guard;
  // run returns true when the callback returns normally. After the first throw it returns false
  // and skips every later callback.
  EXPECT_TRUE(guard.run([] {}));
  EXPECT_FALSE(guard.run([] { throw std::runtime_error("in a callback"); }));
  ASSERT_TRUE(guard.failed());
  bool ran = false;
  EXPECT_FALSE(guard.run([&] { ran = true; }));
  EXPECT_FALSE(ran);
  // Raised again as the stop it was reported as, so that nobody reports it a second time.
  try {
    guard.rethrow_if_failed();
    ADD_FAILURE() << "nothing raised";
  } catch (const tallywren::rt::FatalUnwind& stop) {
    EXPECT_EQ(stop.message, "in a callback");
  }
  // Rethrowing consumes the stored failure, so failed() is false and a second call raises nothing.
  EXPECT_FALSE(guard.failed());
  EXPECT_NO_THROW(guard.rethrow_if_failed());
}

TEST(ShellState, FirstValueOfATypeStays) {
  StateTable table;
  // Entries are keyed by type. A second value of the same type is refused and the first is kept,
  // while another type gets a slot of its own.
  EXPECT_TRUE(table.manage(std::string("first")));
  EXPECT_FALSE(table.manage(std::string("second")));
  EXPECT_TRUE(table.manage(42));
  EXPECT_EQ(*table.get<std::string>(), "first");
  EXPECT_EQ(*table.get<int>(), 42);
  EXPECT_EQ(table.get<double>(), nullptr);
}

TEST(ShellRun, AFailingSetupHookEndsTheLoopBeforeItsFirstMessageWithTheSetupStop) {
  ShellBuilder builder = default_shell_builder("k", "s");
  int runs = 0;
  builder.setup = [&](ShellApp& running) {
    ++runs;
    // setup_done is already true when the hook runs, and the hook's Setup error comes back from
    // the loop as a Stop with the "Failed to setup app: " prefix.
    EXPECT_TRUE(running.setup_done);
    return tallywren::Status<ShellError>(tallywren::Err(ShellError{ShellErrorKind::Setup, "hook failed"}));
  };
  auto backend = std::make_unique<FakeBackend>();
  bool pumped = false;
  backend->during_loop = [&](ShellEvents&) { pumped = true; };
  auto ran = run_shell_loop(built(std::move(builder), std::move(backend)));
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().kind, ShellErrorKind::Stop);
  EXPECT_EQ(ran.error().debug(), "Failed to setup app: hook failed");
  EXPECT_EQ(runs, 1);
  // The exit was requested during on_ready, so the backend's message hook never ran.
  EXPECT_FALSE(pumped);
}

// A call past the key, as the roads hand it to dispatch.
AdmittedCall admitted(PageCall call) {
  DropLog quiet{nullptr};
  // Both keys are "k", so the call is admitted and the result can be dereferenced directly.
  return AdmittedCall{*admit_call_key("k", "k", quiet), std::move(call)};
}

SchemeRequest ipc_request(std::string method) {
  SchemeRequest r;
  r.method = std::move(method);
  // The percent-encoded path decodes to "plugin:window|title". The headers carry callback 1, error
  // 2 and the invoke key "k".
  r.uri = "ipc://localhost/plugin%3Awindow%7Ctitle";
  r.headers = {{"Content-Type", "application/json"},
               {"Twine-Callback", "1"},
               {"Twine-Error", "2"},
               {"Twine-Invoke-Key", "k"},
               {"Origin", "https://app.tallywren.com"}};
  r.body = {'{', '}'};
  return r;
}

TEST(ShellRun, AProtocolRequestWithoutItsWebViewGetsTheShellsAnswerWithTheCorsHeaders) {
  auto backend = std::make_unique<FakeBackend>();
  std::vector<std::pair<std::string, std::optional<SchemeResponse>>> answers;
  backend->during_loop = [&](ShellEvents& events) {
    auto ask = [&](std::optional<WindowId> window, const SchemeRequest& request) {
      HeldProtocolRequest held(request);
      return events.on_protocol_request(window, held);
    };
    // The four cases cover no web view, an id that was never created, window 1 (the only one
    // created), and window 1 again after its close event, this time with an OPTIONS request.
    answers.emplace_back("no web view", ask(std::nullopt, ipc_request("POST")));
    answers.emplace_back("not a window", ask(WindowId(77), ipc_request("POST")));
    answers.emplace_back("open window", ask(WindowId(1), ipc_request("POST")));
    events.on_window_closed(1);
    answers.emplace_back("closed window", ask(WindowId(1), ipc_request("OPTIONS")));
  };
  EXPECT_TRUE(run_shell_loop(built(default_shell_builder("k", "s"), std::move(backend))).ok());
  ASSERT_EQ(answers.size(), 4u);
  for (const auto& [what, answer] : answers) {
    ASSERT_TRUE(answer.has_value()) << what;
    // Every answer, success or failure, carries the same two CORS headers.
    EXPECT_EQ(response_header(*answer, "Access-Control-Allow-Origin"), "*") << what;
    EXPECT_EQ(response_header(*answer, "Access-Control-Expose-Headers"), "Twine-Response") << what;
    if (what == "open window") {
      EXPECT_EQ(answer->status, 200);
      continue;
    }
    // Every case except the open window gets a 500 with the same plain-text body.
    EXPECT_EQ(answer->status, 500) << what;
    EXPECT_EQ(response_header(*answer, "Content-Type"), "text/plain") << what;
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), "failed to acquire webview reference") << what;
  }
}

TEST(ShellDispatch, TheWindowLabelIsReadUnderTheWindowsLockWhileTheRecordsLockIsHeld) {
  std::mutex record_lock;
  tallywren::AccessControl acl = tallywren::make_access_control(tallywren::build_permission_catalog());
  // Only a window labelled "main" may call "greet": the label read decides the answer.
  acl.has_app_permissions = true;
  // "greet" is granted from the local origin only to windows whose label matches the glob "main".
  acl.grants["greet"] = {
      tallywren::CommandGrant{tallywren::LocalOrigin{},
                              {{"main", std::make_shared<const tallywren::Glob>(*tallywren::Glob::compile("main"))}},
                              {},
                              {}}};
  WindowRecord window;
  window.label = "side";
  const DispatchEnvironment env{
      .access_lock = record_lock,
      .access_control = acl,
      .frontend_url = tallywren::parse_url("https://app.tallywren.com/").value(),
      .local = LocalAddressing::own_scheme(),
      .custom_schemes = {},
      .find_group = {},
  };
  PageCall call;
  call.command = "greet";
  call.page_address = "https://app.tallywren.com";

  // The test holds the window's lock before the caller starts, so dispatch must block when it
  // reaches the label.
  std::unique_lock window_held(window.lock);
  std::atomic<bool> done{false};
  std::optional<CallAnswer> answer;
  std::thread caller([&] {
    answer = dispatch_page_message(admitted(call), env, &window);
    done = true;
  });
  // The caller must come to hold the record's lock and then wait for the window's.
  bool record_held = false;
  // Polls for up to 20 seconds: if try_lock fails, the caller holds the record lock. If it
  // succeeds, the lock is released at once and the poll continues.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !done && std::chrono::steady_clock::now() < until;) {
    if (!record_lock.try_lock()) {
      record_held = true;
      break;
    }
    record_lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(record_held);
  EXPECT_FALSE(done) << "the label was read without the window's lock";
  // The label is changed while the lock is still held, so the caller, once it gets the lock, must
  // read "main".
  window.label = "main";
  window_held.unlock();
  caller.join();
  ASSERT_TRUE(answer.has_value());
  // "not found" rather than "not allowed" shows that the ACL passed for "main". With an empty
  // find_group, no group then answers for "greet".
  EXPECT_EQ(answer->body_text(), "\"Command greet not found\"") << "the label written under the lock counts";
  EXPECT_TRUE(record_lock.try_lock()) << "both locks are released";
  record_lock.unlock();

  window.label = "side";
  // Under the label "side" the same call fails the ACL check.
  EXPECT_EQ(dispatch_page_message(admitted(call), env, &window)->body_text(), "\"Command greet not allowed by ACL\"");
}

TEST(ShellRun, OnlyTheFrontEndsOriginGetsTheStartUpScriptAndTheAnswersOfMessageCalls) {
  auto backend = std::make_unique<FakeBackend>();
  FakeBackend* fake = backend.get();
  std::vector<NativeWindowSpec> created;
  std::vector<std::string> scripts;
  backend->during_loop = [&](ShellEvents& events) {
    events.on_page_message(
        1, PageMessage{.text = R"({"cmd":"plugin:window|title","callback":1,"error":2,"__TWINE_INVOKE_KEY__":"key"})",
                       .page_address = [] { return std::string("https://app.tallywren.com/desktop"); }});
    // The recorded specs and scripts are copied while the loop is still running, from inside the
    // hook.
    created = fake->created;
    scripts = fake->scripts;
  };
  EXPECT_TRUE(run_shell_loop(built(default_shell_builder("key", "script"), std::move(backend))).ok());
  ASSERT_EQ(created.size(), 1u);
  const NativeWindowSpec& spec = created[0];
  // The start-up script is limited to the front end's scheme and host, with no port.
  EXPECT_EQ(spec.init_script_origin, (ScriptOrigin{"https", "app.tallywren.com", std::nullopt}));
  const std::string check = "if (window.location.origin === \"https://app.tallywren.com\") {\n";
  EXPECT_TRUE(spec.init_script.starts_with(check)) << spec.init_script.substr(0, 100);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_TRUE(scripts[0].starts_with(check)) << scripts[0];
  // The answer is an ACL refusal, sent through the same origin-check wrapper as the start-up
  // script.
  EXPECT_NE(scripts[0].find("not allowed by ACL"), std::string::npos);
}

}  // namespace
}  // namespace twine

namespace twine {
namespace {

TEST(ShellBuild, FixedRuntimeFolderSetsTheEngineVariableNextToTheExecutableOthersLeaveIt) {
  const char* name = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
  // The variable is cleared first, so a value in the test environment cannot decide the first
  // check.
  unsetenv(name);
  tallywren::AppSettings settings = tallywren::build_app_settings();
  EXPECT_TRUE(use_fixed_webview_runtime(settings).ok());  // the client's own mode: nothing set
  EXPECT_EQ(getenv(name), nullptr);

  settings.bundle.webview_runtime_mode = tallywren::FixedRuntime{"engine-runtime"};
  EXPECT_TRUE(use_fixed_webview_runtime(settings).ok());
  // A relative folder is placed next to the executable: everything up to and including the last
  // '/' of its path, followed by the folder name.
  std::string exe = *tallywren::os::executable_path();
  ASSERT_NE(getenv(name), nullptr);
  EXPECT_EQ(std::string(getenv(name)), exe.substr(0, exe.rfind('/') + 1) + "engine-runtime");
  // Cleared again so no later test in the process sees the variable.
  unsetenv(name);
}

}  // namespace
}  // namespace twine
