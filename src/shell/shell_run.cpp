#include <exception>

#include "main/runtime.h"
#include "shell/shell_internal.h"

namespace twine {
namespace {

// The loop's handler: owns nothing but the app it was given for the run.
class LoopHandler final : public ShellEvents {
 public:
  explicit LoopHandler(ShellApp& app) : app_(app) {}

  void on_ready() override { setup_shell(app_); }

  std::optional<SchemeResponse> on_protocol_request(WindowId, const SchemeRequest&) override {
    SchemeResponse r;
    r.status = 500;
    return r;
  }

  void on_page_message(WindowId, const std::string&, const std::string&) override {}

  void on_window_closed(WindowId window) override {
    app_.manager->windows.erase(window);
    // Closing the last window ends the run with 0.
    if (app_.manager->windows.empty()) app_.backend->request_exit(0);
  }

 private:
  ShellApp& app_;
};

}  // namespace

void setup_shell(ShellApp& app) {
  app.setup_done = true;
  // Windows come with the settings; the asset table sees the running shell; then the hook.
  if (app.setup) {
    auto hook = std::move(*app.setup);
    app.setup.reset();
    if (auto st = hook(app); !st) tallywren::rt::fatal_error("Failed to setup app: " + st.error().details);
  }
}

int run_shell_loop(ShellApp& app) {
  {
    std::lock_guard lock(app.loop_record->mutex);
    const auto* self = tallywren::rt::current_thread();
    app.loop_record->main_thread_id = self ? self->id : 0;
  }
  if (!app.backend) tallywren::rt::fatal_error("called `take` on a missing event loop");
  LoopHandler handler(app);
  return app.backend->run(handler);
}

void run_shell(ShellApp app) {
  int code = run_shell_loop(app);
  tallywren::rt::exit_process(code);
}

}  // namespace twine
