#pragma once
// What every backend keeps the same way, on the shell's side of the seam: the window ids and
// the window table, the loop's one handler, the exit code and its flag, and the guard that
// keeps a failure out of the toolkit's C callbacks. The base decides the order of things; a
// backend derives from it and carries out the *_impl steps for its toolkit and engine.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"
#include "shell/backend.h"
#include "shell/callback_guard.h"
#include "shell/loop_handler_slot.h"

namespace twine {

// `Window` is the backend's record of one native window and its web view; it has a member
// `WindowId id`, which the base sets before the backend makes anything.
template <class Window>
class BackendBase : public Backend {
 public:
  tallywren::Result<WindowId, ShellError> create_window(const NativeWindowSpec& spec) final {
    auto window = std::make_unique<Window>();
    window->id = ++last_window_id_;
    // A window that fails goes with its record, without a closing event.
    TRY(create_window_impl(*window, spec));
    const WindowId id = window->id;
    windows_.emplace(id, std::move(window));
    return id;
  }

  void evaluate_script(WindowId id, const std::string& script) final {
    if (Window* window = find_window(id)) evaluate_script_impl(*window, script);
  }

  int run(ShellEvents& events) final {
    LoopHandlerSlot::Installed installed(handler_, events);
    // The start event comes before the first message is taken.
    events.on_ready();
    if (!exit_requested_) run_loop_impl();
    // The handler hears of the loop's end while its windows are still there.
    if (!guard_.failed()) guarded([&] { events.on_loop_destroyed(); });
    release_loop();
    guard_.rethrow_if_failed();
    return exit_code_;
  }

  void request_exit(int code) final {
    exit_code_ = code;
    exit_requested_ = true;
    wake_loop_impl();
  }

 protected:
  // ---- The mechanics, per toolkit and engine ----

  // Makes the native window and its web view from `spec` into `window`.
  virtual tallywren::Status<ShellError> create_window_impl(Window& window, const NativeWindowSpec& spec) = 0;
  virtual void evaluate_script_impl(Window& window, const std::string& script) = 0;
  // Takes and dispatches events until exit_requested() or failed(); end_loop() when the system
  // ends it.
  virtual void run_loop_impl() = 0;
  // Makes a waiting loop look at exit_requested() again.
  virtual void wake_loop_impl() = 0;
  // After the loop: a window that is still open goes without a closing event.
  virtual void release_window_impl(Window&) {}
  // Then what else the loop had (its threads and hidden windows).
  virtual void release_loop_impl() {}

  // ---- Bookkeeping for the backend's callbacks ----

  // Every callback from C runs its work through here: nothing may unwind into the toolkit.
  // A failure is kept for run() to raise again, and the loop is asked to end.
  template <class F>
  void guarded(F&& f) {
    if (!guard_.run(std::forward<F>(f)) && guard_.failed()) request_exit(101);
  }
  bool failed() const { return guard_.failed(); }
  bool exit_requested() const { return exit_requested_; }
  // The system ended the loop (WM_QUIT): a normal end.
  void end_loop() {
    exit_code_ = 0;
    exit_requested_ = true;
  }

  // The handler in place, or nullptr outside a run.
  ShellEvents* handler() const { return handler_.get(); }

  Window* find_window(WindowId id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  template <class Predicate>
  Window* find_window_if(Predicate&& matches) const {
    for (const auto& [id, window] : windows_)
      if (matches(*window)) return window.get();
    return nullptr;
  }

  // The native window is gone: the record leaves the table, and the shell hears of it.
  void window_destroyed(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    std::unique_ptr<Window> gone = std::move(it->second);
    windows_.erase(it);
    guarded([&] {
      if (ShellEvents* events = handler_.get()) events->on_window_closed(id);
    });
  }

  // The windows that are left, then the rest of the loop. Also for a backend's destructor.
  void release_loop() {
    auto windows = std::exchange(windows_, {});
    for (auto& [id, window] : windows) release_window_impl(*window);
    windows.clear();
    release_loop_impl();
  }

 private:
  LoopHandlerSlot handler_;
  std::map<WindowId, std::unique_ptr<Window>> windows_;
  WindowId last_window_id_ = 0;
  CallbackGuard guard_;
  int exit_code_ = 0;
  bool exit_requested_ = false;
};

}  // namespace twine
