#include <exception>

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
  explicit LoopHandler(ShellAppPtr app)
      : app_(std::move(app)), frontend_guard_(origin_text(frontend_script_origin(*app_))) {}

  void on_ready() override { setup_shell(*app_); }

  std::optional<SchemeResponse> on_protocol_request(std::optional<WindowId> window, SchemeRequest request) override {
    const WindowRecord* record = window ? find_window(*window) : nullptr;
    if (!record) return webview_gone_response();
    return answer_ipc_request(std::move(request), handler(*record));
  }

  void on_page_message(WindowId window, const std::string& message, const std::string& page_address) override {
    const WindowRecord* record = find_window(window);
    if (!record) return;  // no page left to answer
    auto page = page_address.empty() ? std::nullopt : std::optional<std::string>(page_address);
    if (auto script = answer_page_message(message, std::move(page), handler(*record))) {
      // The top frame may have left the front end since it posted: no other page is answered.
      app_->backend->evaluate_script(window, frontend_guard_.wrap(*script));
    }
  }

  void on_window_closed(WindowId window) override {
    app_->manager->windows.erase(window);
    // Closing the last window ends the run with 0.
    if (app_->manager->windows.empty()) app_->backend->request_exit(0);
  }

  // Neither the manager nor any group has work left when the loop goes.
  void on_loop_destroyed() override {}

 private:
  CallHandler handler(const WindowRecord& window) {
    return CallHandler{
        [this](std::string_view key) {
          return admit_call_key(key, app_->manager->call_key, tallywren::rt::print_error_line);
        },
        [this, &window](PageCall call) { return dispatch(window, std::move(call)); },
        tallywren::rt::print_error_line,
    };
  }

  const WindowRecord* find_window(WindowId window) const {
    auto it = app_->manager->windows.find(window);
    return it == app_->manager->windows.end() ? nullptr : it->second.get();
  }

  std::optional<CallAnswer> dispatch(const WindowRecord& window, PageCall call) {
    if (const auto& observe = app_->manager->call_observer) {
      observe(ReceivedCall{call.road, call.command, call.page_address});
    }
    return dispatch_call(*app_, window, std::move(call));
  }

  ShellAppPtr app_;
  // Fixed once the shell is built; every answer by message is guarded by it.
  const OriginGuard frontend_guard_;
};

}  // namespace

namespace {

[[noreturn]] void setup_failed(const std::string& text) { tallywren::rt::fatal_error("Failed to setup app: " + text); }

}  // namespace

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
  auto address = tallywren::resolve_page_address(definition.url, m.context.settings.frontend_address, local_origin());
  if (!address) tallywren::rt::fatal_error("failed to resolve the page address: " + address.error().message);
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

void setup_shell(ShellApp& app) {
  app.setup_done = true;
  for (const auto& definition : app.manager->context.settings.windows) {
    if (!definition.create) continue;
    if (auto st = create_configured_window(app, definition); !st) setup_failed(st.error().details);
  }
  app.manager->context.assets.on_app_setup(&app);
  if (app.setup) {
    auto hook = std::move(*app.setup);
    app.setup.reset();
    if (auto st = hook(app); !st) setup_failed(st.error().details);
  }
}

int run_shell_loop(ShellAppPtr app) {
  {
    std::lock_guard lock(app->loop_record->mutex);
    const auto* self = tallywren::rt::current_thread();
    app->loop_record->main_thread_id = self ? self->id : 0;
  }
  if (!app->backend) tallywren::rt::missing_value("the shell has no event loop");
  Backend& loop = *app->backend;
  LoopHandler handler(std::move(app));
  return loop.run(handler);
}

void run_shell(ShellAppPtr app) {
  int code = run_shell_loop(std::move(app));
  tallywren::rt::exit_process(code);
}

}  // namespace twine
