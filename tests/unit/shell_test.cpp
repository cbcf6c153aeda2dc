// The shell's build, against a fake backend: order, group store, state table, failures.
#include <gtest/gtest.h>

#include <functional>

#include "main/runtime.h"
#include "platform/os.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"

namespace twine {
namespace {

struct FakeBackend final : Backend {
  bool fail_loop = false;
  std::vector<NativeWindowSpec> created;
  std::vector<std::string> scripts;
  std::function<void(ShellEvents&)> during_run;
  int exit_code = -1;

  tallywren::Status<ShellError> create_event_loop(const EventLoopOptions&) override {
    if (fail_loop) return tallywren::Err(ShellError{"Runtime", "no display"});
    return {};
  }
  void register_raw_input(DeviceEventFilter) override {}
  tallywren::Result<WindowId, ShellError> create_window(const NativeWindowSpec& spec) override {
    created.push_back(spec);
    return WindowId(created.size());
  }
  void evaluate_script(WindowId, const std::string& script) override { scripts.push_back(script); }
  std::optional<std::string> page_address(WindowId) override { return std::nullopt; }
  int run(ShellEvents& events) override {
    events.on_ready();
    if (during_run) during_run(events);
    return exit_code;
  }
  void request_exit(int code) override { exit_code = code; }
  std::string platform_name() const override { return "linux"; }
};

tallywren::AppContext context() { return tallywren::build_app_context(tallywren::make_empty_asset_table()); }

ShellApp built(ShellBuilder builder = default_shell_builder("key", "script")) {
  auto app = build_shell_with(std::move(builder), context(), std::make_unique<FakeBackend>());
  EXPECT_TRUE(app.ok());
  return std::move(app).value();
}

std::vector<std::string> group_names(const ShellApp& app) {
  std::vector<std::string> names;
  for (const auto& g : app.manager->groups.groups) names.push_back(g->definition.name);
  return names;
}

CommandGroupDefinition group(std::string name, std::function<std::optional<std::string>(const nlohmann::json&)> setup = {}) {
  CommandGroupDefinition d;
  d.name = std::move(name);
  d.recognises = [](const std::string&) { return false; };
  d.setup = std::move(setup);
  return d;
}

TEST(ShellBuild, RegistersTheNineGroupsInOrder) {
  ShellApp app = built();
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
  auto app = build_shell_with(default_shell_builder("k", "s"), context(), std::move(backend));
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().kind, "Runtime");
  EXPECT_EQ(app.error().debug(), "Runtime(\"no display\")");
}

TEST(ShellGroups, ReRegisteringANameReplacesTheGroupAndKeepsOrder) {
  ShellApp app = built();
  int which = 0;
  auto first = group("extra", [&](const nlohmann::json&) { which = 1; return std::nullopt; });
  auto second = group("path", [&](const nlohmann::json&) { which = 2; return std::nullopt; });
  ASSERT_TRUE(register_command_group(app, finish_command_group(std::move(first))).ok());
  ASSERT_TRUE(register_command_group(app, finish_command_group(std::move(second))).ok());
  EXPECT_EQ(which, 2);
  EXPECT_EQ(group_names(app), (std::vector<std::string>{"event", "window", "webview", "app", "resources", "image",
                                                        "menu", "__TWINE_CHANNEL__", "extra", "path"}));
}

TEST(ShellGroups, SetupRunsOnceWithNullSettingsAcrossBothPasses) {
  ShellBuilder builder = default_shell_builder("k", "s");
  auto runs = std::make_shared<int>(0);
  auto sections = std::make_shared<std::vector<nlohmann::json>>();
  builder.command_groups.push_back(group("counted", [runs, sections](const nlohmann::json& section) {
    ++*runs;
    sections->push_back(section);
    return std::nullopt;
  }));
  ShellApp app = built(std::move(builder));
  ASSERT_TRUE(initialize_command_groups(app).ok());
  EXPECT_EQ(*runs, 1);
  ASSERT_EQ(sections->size(), 1u);
  EXPECT_TRUE(sections->front().is_null());
  for (const auto& g : app.manager->groups.groups) EXPECT_EQ(g->shell, &app);
}

TEST(ShellGroups, FailingSetupIsAPluginInitializationErrorAndLeavesTheStore) {
  ShellApp app = built();
  auto before = group_names(app);
  auto st = register_command_group(
      app, finish_command_group(group("broken", [](const nlohmann::json&) { return std::string("no luck"); })));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, "PluginInitialization");
  EXPECT_EQ(st.error().details, "broken: no luck");
  EXPECT_EQ(group_names(app), before);
}

TEST(ShellGroups, ReservedNamesAreAFatalStop) {
  for (const char* name : {"core", "twine"}) {
    EXPECT_THROW(finish_command_group(group(name)), tallywren::rt::FatalUnwind) << name;
  }
  EXPECT_NO_THROW(finish_command_group(group("twined")));
}

TEST(ShellState, FirstValueOfATypeStays) {
  StateTable table;
  EXPECT_TRUE(table.manage(std::string("first")));
  EXPECT_FALSE(table.manage(std::string("second")));
  EXPECT_TRUE(table.manage(42));
  EXPECT_EQ(*table.get<std::string>(), "first");
  EXPECT_EQ(*table.get<int>(), 42);
  EXPECT_EQ(table.get<double>(), nullptr);
}

TEST(ShellRun, ReadyEventRunsTheSetupHookOnceAndAFailingHookIsFatal) {
  ShellBuilder builder = default_shell_builder("k", "s");
  builder.setup = [](ShellApp&) { return tallywren::Status<ShellError>(tallywren::Err(ShellError{"Setup", "hook failed"})); };
  ShellApp app = built(std::move(builder));
  EXPECT_THROW(run_shell_loop(app), tallywren::rt::FatalUnwind);
  EXPECT_TRUE(app.setup_done);
}

TEST(ShellRun, OnlyTheFrontEndsOriginGetsTheStartUpScriptAndTheAnswersOfMessageCalls) {
  ShellApp app = built();
  auto& backend = static_cast<FakeBackend&>(*app.backend);
  backend.during_run = [](ShellEvents& events) {
    events.on_page_message(1, R"({"cmd":"plugin:window|title","callback":1,"error":2,"__TWINE_INVOKE_KEY__":"key"})",
                           "https://app.tallywren.com/desktop");
  };
  run_shell_loop(app);
  ASSERT_EQ(backend.created.size(), 1u);
  const NativeWindowSpec& spec = backend.created[0];
  EXPECT_EQ(spec.init_script_origin, (ScriptOrigin{"https", "app.tallywren.com", std::nullopt}));
  const std::string check = "if (window.location.origin === JSON.parse('\"https://app.tallywren.com\"')) {\n";
  EXPECT_TRUE(spec.init_script.starts_with(check)) << spec.init_script.substr(0, 100);
  ASSERT_EQ(backend.scripts.size(), 1u);
  EXPECT_TRUE(backend.scripts[0].starts_with(check)) << backend.scripts[0];
  EXPECT_NE(backend.scripts[0].find("not allowed by ACL"), std::string::npos);
}

}  // namespace
}  // namespace twine

namespace twine {
namespace {

TEST(ShellBuild, FixedRuntimeFolderSetsTheEngineVariableNextToTheExecutableOthersLeaveIt) {
  const char* name = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
  unsetenv(name);
  tallywren::AppSettings settings = tallywren::build_app_settings();
  use_fixed_webview_runtime(settings);  // the client's own mode: nothing set
  EXPECT_EQ(getenv(name), nullptr);

  settings.bundle.webview_runtime_mode = tallywren::FixedRuntime{"engine-runtime"};
  use_fixed_webview_runtime(settings);
  std::string exe = *tallywren::os::executable_path();
  ASSERT_NE(getenv(name), nullptr);
  EXPECT_EQ(std::string(getenv(name)), exe.substr(0, exe.rfind('/') + 1) + "engine-runtime");
  unsetenv(name);
}

}  // namespace
}  // namespace twine
