// What one page call costs the shell, without the engine: the dispatch decision and the
// answer of a refused call by each road, over the shell as the client builds it.
#include <benchmark/benchmark.h>

#include "app_context/app_context.h"
#include "shell/bridge.h"
#include "shell/dispatch.h"
#include "shell/ipc_protocol.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"

namespace {

using namespace twine;

struct QuietBackend final : Backend {
  tallywren::Status<ShellError> create_event_loop(const EventLoopOptions&) override { return {}; }
  void register_raw_input(DeviceEventFilter) override {}
  tallywren::Result<WindowId, ShellError> create_window(const NativeWindowSpec&) override { return WindowId{1}; }
  void evaluate_script(WindowId, const std::string&) override {}
  int run(ShellEvents&) override { return 0; }
  void request_exit(int) override {}
};

// The front end of the bench build of the client (compiled into this program too).
constexpr const char* kOrigin = TW_BENCH_ORIGIN;
constexpr const char* kCommand = "plugin:window|title";

struct Shell {
  std::string key = make_call_key();
  ShellAppPtr app;
  WindowRecord* window = nullptr;

  Shell() {
    ShellBuilder builder = default_shell_builder(key, render_bridge_script(key));
    builder.any_thread = true;
    auto built = build_shell(std::move(builder), tallywren::build_app_context(tallywren::make_empty_asset_table()),
                             std::make_unique<QuietBackend>());
    if (!built) std::abort();
    app = std::move(built).value();
    auto record = std::make_unique<WindowRecord>();
    record->label = "main";
    window = record.get();
    app->manager->windows.emplace(WindowId{1}, std::move(record));
  }

  PageCall call() const {
    PageCall c;
    c.command = kCommand;
    c.callback_id = "1234567890";
    c.error_id = "987654321";
    c.page_address = kOrigin;
    c.content_type = "application/json";
    c.body = {'{', '}'};
    return c;
  }

  // What WebKitGTK hands the scheme handler for one bridge call.
  SchemeRequest request() const {
    SchemeRequest r;
    r.method = "POST";
    r.uri = "ipc://localhost/plugin%3Awindow%7Ctitle";
    r.headers = {{"Origin", kOrigin},
                 {"Referer", std::string(kOrigin) + "/desktop"},
                 {"Accept", "*/*"},
                 {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)"},
                 {"Content-Type", "application/json"},
                 {"Twine-Callback", "1234567890"},
                 {"Twine-Error", "987654321"},
                 {"Twine-Invoke-Key", key}};
    r.body = {'{', '}'};
    return r;
  }

  std::string message() const {
    return std::string(R"({"cmd":"plugin:window|title","callback":1234567890,"error":987654321,)") +
           R"("options":{"customProtocolIpcBlocked":true},"payload":{},"__TWINE_INVOKE_KEY__":")" + key + "\"}";
  }
};

Shell& shell() {
  static Shell s;
  return s;
}

void BM_key_compare(benchmark::State& state) {
  const std::string received = shell().key;
  for (auto _ : state) benchmark::DoNotOptimize(keys_match(received, shell().key));
}
BENCHMARK(BM_key_compare);

DropLog& quiet() {
  static DropLog log{nullptr};
  return log;
}

// Lock, resolve and gate of an admitted call: the whole decision up to the refusal value, in
// the environment the shell keeps for its calls (the key is compared before, once per call).
void BM_dispatch_decision(benchmark::State& state) {
  const AdmittedCall call{*admit_call_key(shell().key, shell().key, quiet()), shell().call()};
  (void)dispatch_call(*shell().app, *shell().window, call);
  const DispatchEnvironment& env = *shell().app->manager->dispatch_environment;
  for (auto _ : state) benchmark::DoNotOptimize(dispatch_page_message(call, env, shell().window));
}
BENCHMARK(BM_dispatch_decision);

// Both roads as the loop runs them: the key first, then dispatch for the window.
CallHandler loop_handler() {
  return CallHandler{
      .run_key = shell().key,
      .drops = quiet(),
      .window = shell().window,
      .dispatch = [](const WindowRecord& window, AdmittedCall c) { return dispatch_call(*shell().app, window, c); },
  };
}

// The protocol road from the engine's request to the answer it sends back.
void BM_refused_call_protocol(benchmark::State& state) {
  const SchemeRequest request = shell().request();
  const CallHandler handler = loop_handler();
  for (auto _ : state) {
    HeldProtocolRequest held(request);
    benchmark::DoNotOptimize(answer_ipc_request(held, handler));
  }
}
BENCHMARK(BM_refused_call_protocol);

// The message road from the posted text to the script that answers it.
void BM_refused_call_message(benchmark::State& state) {
  const std::string message = shell().message();
  const CallHandler handler = loop_handler();
  const PageMessage posted{.text = message, .page_address = [] { return std::string(kOrigin); }};
  for (auto _ : state) benchmark::DoNotOptimize(answer_page_message(posted, handler));
}
BENCHMARK(BM_refused_call_message);

}  // namespace
