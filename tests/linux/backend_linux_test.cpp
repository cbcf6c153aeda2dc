// The GTK backend in this process, under Xvfb: how its loop starts and ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "backends/gtk_webkit/backend_gtk_webkit.h"
#include "base/runtime.h"
#include "shared/scripted_events.h"
#include "shell/backend.h"
#include "shell/shell.h"

namespace {

constexpr char kTitle[] = "backend test window";

using twtest::ScriptedEvents;

// Scans the top-level windows for the test title and returns the last match, or null when none is
// open; only the list is freed, not its windows.
GtkWidget* test_window() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
    if (title && std::string(title) == kTitle) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

// Each window the tests open uses this spec, so test_window finds any of them by its title.
twine::NativeWindowSpec spec() {
  twine::NativeWindowSpec s;
  s.label = "main";
  s.options.title = kTitle;
  s.page_address = "about:blank";
  return s;
}

// Runs `f` once the loop is taking events.
void when_idle(std::function<void()> f) {
  // The function is boxed on the heap because the idle source takes a plain pointer; the destroy
  // notify deletes it once the source is removed after its single run.
  auto* boxed = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// request_exit(3) is queued as idle work so that it runs after the window exists; the loop must
// report its end while the window is open, then release it with no closed event.
TEST(LinuxBackend, LoopDestroyedComesWhileTheWindowsAreOpenThenTheyGoWithoutClosingEvents) {
  auto backend = twine::make_gtk_webkit_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  twine::Backend* b = backend.get();
  ScriptedEvents events;
  bool window_at_end = false;
  events.ready = [&] {
    ASSERT_TRUE(b->create_window(spec()).ok());
    when_idle([b] { b->request_exit(3); });
  };
  events.loop_destroyed = [&] { window_at_end = test_window() != nullptr; };
  EXPECT_EQ(backend->run(events), 3);
  EXPECT_EQ(events.destroyed_calls, 1);
  EXPECT_TRUE(window_at_end);
  EXPECT_EQ(test_window(), nullptr) << "released with the loop";
  EXPECT_EQ(events.closed_calls, 0);
}

// Of two windows, one is destroyed; the throwing close handler ends the run, and FatalUnwind must
// come only after the other window has been released.
TEST(LinuxBackend, AFailingHandlerEndsTheLoopWithoutTheDestroyedEventAndIsRaisedAfterTheRelease) {
  auto backend = twine::make_gtk_webkit_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  twine::Backend* b = backend.get();
  ScriptedEvents events;
  events.ready = [&] {
    ASSERT_TRUE(b->create_window(spec()).ok());
    ASSERT_TRUE(b->create_window(spec()).ok());
    when_idle([] { gtk_widget_destroy(test_window()); });
  };
  events.window_closed = [] { throw std::runtime_error("closing failed"); };
  // Raised as the stop it was reported as.
  EXPECT_THROW(backend->run(events), tallywren::rt::FatalUnwind);
  EXPECT_EQ(events.closed_calls, 1);
  EXPECT_EQ(events.destroyed_calls, 0);
  EXPECT_EQ(test_window(), nullptr) << "the other window went with the loop";
}

// The check itself lives in the shared helper, run against this backend's loop.
TEST(LinuxBackend, ASecondHandlerWhileOneIsInPlaceIsAFatalAssertion) {
  auto backend = twine::make_gtk_webkit_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  twtest::expect_a_second_handler_to_be_fatal(*backend);
}

}  // namespace
