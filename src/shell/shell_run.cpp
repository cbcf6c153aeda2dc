#include <exception>

#include "main/runtime.h"
#include "shell/shell_internal.h"

#include "shell/dispatch.h"
#include "shell/ipc_protocol.h"

namespace twine {
namespace {

// The loop's handler: owns nothing but the app it was given for the run.
class LoopHandler final : public ShellEvents {
 public:
  explicit LoopHandler(ShellApp& app) : app_(app) {}

  void on_ready() override { setup_shell(app_); }

  std::optional<SchemeResponse> on_protocol_request(WindowId window, const SchemeRequest& request) override {
    return answer_ipc_request(request, handler(window));
  }

  void on_page_message(WindowId window, const std::string& message, const std::string& page_address) override {
    auto page = page_address.empty() ? std::nullopt : std::optional<std::string>(page_address);
    if (auto script = answer_page_message(message, std::move(page), handler(window))) {
      app_.backend->evaluate_script(window, *script);
    }
  }

  void on_window_closed(WindowId window) override {
    app_.manager->windows.erase(window);
    // Closing the last window ends the run with 0.
    if (app_.manager->windows.empty()) app_.backend->request_exit(0);
  }

 private:
  CallHandler handler(WindowId window) {
    return CallHandler{
        [this](std::string_view key) {
          return admit_call_key(key, app_.manager->call_key, tallywren::rt::print_error_line);
        },
        [this, window](PageCall call) { return dispatch(window, std::move(call)); },
        tallywren::rt::print_error_line,
    };
  }

  std::optional<CallAnswer> dispatch(WindowId window, PageCall call) {
    auto it = app_.manager->windows.find(window);
    call.window_label = it == app_.manager->windows.end() ? std::string() : it->second;
    call.webview_label = call.window_label;
    return dispatch_call(app_, std::move(call));
  }

  ShellApp& app_;
};

}  // namespace

namespace {

[[noreturn]] void setup_failed(const std::string& text) { tallywren::rt::fatal_error("Failed to setup app: " + text); }

}  // namespace

tallywren::Status<ShellError> create_configured_window(ShellApp& app, const tallywren::WindowDefinition& definition) {
  Manager& m = *app.manager;
  if (auto st = check_window_label(definition.label); !st) return tallywren::Err(ShellError{"Window", st.error().message});
  for (const auto& [id, label] : m.windows) {
    if (label == definition.label) {
      return tallywren::Err(ShellError{"Window", "a window with label `" + definition.label + "` already exists"});
    }
  }
  NativeWindowSpec spec;
  spec.label = definition.label;
  spec.options = window_options_from_definition(definition);
  spec.webview = webview_attributes_from_definition(definition);
  // The definition names no icon of its own.
  if (m.context.default_window_icon) spec.icon = *m.context.default_window_icon;
  auto address = tallywren::resolve_page_address(definition.url, m.context.settings.frontend_address, local_origin());
  if (!address) tallywren::rt::fatal_error("failed to resolve the page address: " + address.error().message);
  spec.page_address = address->href();
  spec.init_script = page_init_script(app);
  spec.browser_arguments = browser_arguments(spec.webview);
  auto id = app.backend->create_window(spec);
  if (!id) return tallywren::Err(id.error());
  m.windows.emplace(*id, definition.label);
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

int run_shell_loop(ShellApp& app) {
  {
    std::lock_guard lock(app.loop_record->mutex);
    const auto* self = tallywren::rt::current_thread();
    app.loop_record->main_thread_id = self ? self->id : 0;
  }
  if (!app.backend) tallywren::rt::missing_value("the shell has no event loop");
  LoopHandler handler(app);
  return app.backend->run(handler);
}

void run_shell(ShellApp app) {
  int code = run_shell_loop(app);
  tallywren::rt::exit_process(code);
}

}  // namespace twine
