/*
 * Runs the shell's event loop. run_shell_loop records the calling thread's id, moves the shell
 * into a LoopHandler that the backend calls back for each event, and returns the backend's exit
 * code, or the set-up failure in its place; run_shell then ends the process with that code. On the
 * ready event the handler creates the windows marked for creation, tells the asset table and runs
 * the client's hook once. Page calls from either road go through answer_ipc_request or
 * answer_page_message to dispatch_call, and the call observer sees each admitted call before
 * dispatch.
 */
#include <optional>
#include <utility>

#include "base/runtime.h"
#include "shell/shell_internal.h"

#include "shell/dispatch.h"
#include "shell/ipc_protocol.h"
#include "shell/page_scripts.h"

namespace twine {
namespace {

// The loop's handler: owns the shell for the whole run.
class LoopHandler final : public ShellEvents {
 public:
  // frontend_guard_ is declared after app_, so it is initialised once app_ already owns the shell;
  // reading *app_ here does not touch the moved-from parameter.
  explicit LoopHandler(ShellAppPtr app)
      : app_(std::move(app)), frontend_guard_(origin_text(frontend_script_origin(*app_))) {}

  // A failure to set up ends the loop before its first message, and goes to main as a stop.
  void on_ready() override {
    // Code 101 only stops the loop: run_shell_loop returns the stored failure and never this code.
    if (auto st = setup_shell(*app_); !st) {
      setup_failure_ = std::move(st.error());
      app_->backend->request_exit(101);
    }
  }

  // The failure is cleared as it is taken, so a second call returns nullopt.
  std::optional<ShellError> take_setup_failure() { return std::exchange(setup_failure_, std::nullopt); }

  // A request without a window, or from a window already erased from the map, gets a handler whose
  // window is null.
  std::optional<SchemeResponse> on_protocol_request(std::optional<WindowId> window, ProtocolRequest& request) override {
    return answer_ipc_request(request, handler(window ? find_window(*window) : nullptr));
  }

  void on_page_message(WindowId window, const PageMessage& message) override {
    if (auto script = answer_page_message(message, handler(find_window(window)))) {
      // The top frame may have left the front end since it posted: no other page is answered.
      app_->backend->evaluate_script(window, frontend_guard_.wrap(*script));
    }
  }

  // An id not in the map erases nothing, yet the run still ends with 0 if the map is then empty.
  void on_window_closed(WindowId window) override {
    app_->manager->windows.erase(window);
    // Closing the last window ends the run with 0.
    if (app_->manager->windows.empty()) app_->backend->request_exit(0);
  }

  // Neither the manager nor any group has work left when the loop goes; what page input had
  // held back is counted now.
  void on_loop_destroyed() override { drops_.flush(); }

 private:
  // A fresh handler is built per event; the dispatch lambda captures this, which holds because the
  // LoopHandler outlives loop.run in run_shell_loop.
  CallHandler handler(const WindowRecord* window) {
    return CallHandler{
        .run_key = app_->manager->call_key,
        .drops = drops_,
        .window = window,
        .dispatch = [this](const WindowRecord& from, AdmittedCall call) { return dispatch(from, call); },
    };
  }

  const WindowRecord* find_window(WindowId window) const {
    auto it = app_->manager->windows.find(window);
    return it == app_->manager->windows.end() ? nullptr : it->second.get();
  }

  // The observer, when set, gets the road, command and page address before dispatch; the call key
  // is not handed to it.
  std::optional<CallAnswer> dispatch(const WindowRecord& window, const AdmittedCall& admitted) {
    if (const auto& observe = app_->manager->call_observer) {
      observe(ReceivedCall{admitted.call.road, admitted.call.command, admitted.call.page_address});
    }
    return dispatch_call(*app_, window, admitted);
  }

  ShellAppPtr app_;
  // Fixed once the shell is built; every answer by message is guarded by it.
  const OriginGuard frontend_guard_;
  // Held-back page input is reported through error lines, and whatever remains is written at
  // on_loop_destroyed.
  DropLog drops_{tallywren::rt::print_error_line};
  std::optional<ShellError> setup_failure_;
};

}  // namespace

// The label is checked in order: characters first (e.g. "main window!" fails at the space), then
// uniqueness against every open window's label, each read under that window's own lock. The record
// is stored under the backend's id only after the backend has made the window, so any failure
// leaves the window map unchanged.
tallywren::Status<ShellError> create_configured_window(ShellApp& app, const tallywren::WindowDefinition& definition) {
  Manager& m = *app.manager;
  if (auto st = check_window_label(definition.label); !st)
    return tallywren::Err(ShellError{ShellErrorKind::Window, st.error().message});
  for (const auto& [id, window] : m.windows) {
    if (read_window_label(*window) == definition.label) {
      return tallywren::Err(
          ShellError{ShellErrorKind::Window, "a window with label `" + definition.label + "` already exists"});
    }
  }
  NativeWindowSpec spec;
  spec.label = definition.label;
  spec.options = window_options_from_definition(definition);
  spec.webview = webview_attributes_from_definition(definition);
  spec.background_color = webview_background(spec.options, spec.webview);
  // The definition names no icon of its own.
  if (m.context.default_window_icon) spec.icon = *m.context.default_window_icon;
  // A relative page URL is resolved against the front-end address when one is set, else against
  // the shell's local origin.
  auto address = tallywren::resolve_page_address(definition.url, m.context.settings.frontend_address, local_origin());
  if (!address) {
    return tallywren::Err(
        ShellError{ShellErrorKind::Window, "failed to resolve the page address: " + address.error().message});
  }
  spec.page_address = address->href();
  spec.init_script = page_init_script(app);
  spec.init_script_origin = frontend_script_origin(app);
  spec.browser_arguments = browser_arguments(spec.webview);
  const WindowId id = TRY(app.backend->create_window(spec));
  auto record = std::make_unique<WindowRecord>();
  record->label = definition.label;
  m.windows.emplace(id, std::move(record));
  return {};
}

namespace {

// As a Stop, main writes the details as they stand, so the error's kind is dropped and only the
// prefix and its details remain.
tallywren::Err<ShellError> setup_failed(const ShellError& error) {
  return tallywren::Err(ShellError{ShellErrorKind::Stop, "Failed to setup app: " + error.details});
}

}  // namespace

// setup_done is set even when set-up then fails. Windows are created in settings order, and the
// first failure stops there, leaving the windows made before it open. The hook is moved out and
// reset before it runs, so it can run at most once.
tallywren::Status<ShellError> setup_shell(ShellApp& app) {
  app.setup_done = true;
  for (const auto& definition : app.manager->context.settings.windows) {
    if (!definition.create) continue;
    if (auto st = create_configured_window(app, definition); !st) return setup_failed(st.error());
  }
  app.manager->context.assets.on_app_setup(&app);
  if (app.setup) {
    auto hook = std::move(*app.setup);
    app.setup.reset();
    if (auto st = hook(app); !st) return setup_failed(st.error());
  }
  return {};
}

tallywren::Result<int, ShellError> run_shell_loop(ShellAppPtr app) {
  {
    std::lock_guard lock(app->loop_record->mutex);
    const auto* self = tallywren::rt::current_thread();
    // The id stays 0 when the runtime reports no current thread.
    app->loop_record->main_thread_id = self ? self->id : 0;
  }
  if (!app->backend) tallywren::rt::missing_value("the shell has no event loop");
  // The backend reference is taken before the shell moves into the handler, which then keeps the
  // backend alive for the whole run.
  Backend& loop = *app->backend;
  LoopHandler handler(std::move(app));
  const int code = loop.run(handler);
  if (std::optional<ShellError> failure = handler.take_setup_failure()) return tallywren::Err(std::move(*failure));
  return code;
}

// Returns only through TRY on a set-up failure; otherwise the process ends with the loop's code.
tallywren::Status<ShellError> run_shell(ShellAppPtr app) {
  const int code = TRY(run_shell_loop(std::move(app)));
  tallywren::rt::exit_process(code);
}

}  // namespace twine
