#pragma once
// Backend tests shared by the platforms: a loop handler whose events run what the test gave
// them and are counted, and the checks that hold on every backend.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "base/runtime.h"
#include "shell/backend.h"

namespace twtest {

class ScriptedEvents final : public twine::ShellEvents {
 public:
  ScriptedEvents() = default;
  explicit ScriptedEvents(
      std::function<void()> on_ready_do, std::function<void()> on_destroyed_do = [] {})
      : ready(std::move(on_ready_do)), loop_destroyed(std::move(on_destroyed_do)) {}

  std::function<void()> ready = [] {};
  std::function<void()> loop_destroyed = [] {};
  std::function<void()> window_closed = [] {};
  int ready_calls = 0, destroyed_calls = 0, closed_calls = 0;

  void on_ready() override {
    ++ready_calls;
    ready();
  }
  std::optional<twine::SchemeResponse> on_protocol_request(std::optional<twine::WindowId>,
                                                           twine::ProtocolRequest&) override {
    return std::nullopt;
  }
  void on_page_message(twine::WindowId, const twine::PageMessage&) override {}
  void on_window_closed(twine::WindowId) override {
    ++closed_calls;
    window_closed();
  }
  void on_loop_destroyed() override {
    ++destroyed_calls;
    loop_destroyed();
  }
};

// The same on every backend: a run started while another run's handler is in place is a fatal
// assertion, and the handler leaves with its own run, so the next run installs its own.
inline void expect_a_second_handler_to_be_fatal(twine::Backend& backend) {
  ScriptedEvents outer, inner;
  outer.ready = [&] { backend.run(inner); };
  try {
    backend.run(outer);
    ADD_FAILURE() << "no fatal stop";
  } catch (const tallywren::rt::FatalUnwind& stop) {
    EXPECT_EQ(stop.message, "assertion failed: the event loop already has a handler in place");
  }
  EXPECT_EQ(inner.ready_calls, 0);
  ScriptedEvents next;
  next.ready = [&] { backend.request_exit(0); };
  EXPECT_EQ(backend.run(next), 0);
  EXPECT_EQ(next.destroyed_calls, 1);
}

}  // namespace twtest
