#pragma once
// Keeps a failure from unwinding into a toolkit's C callback: the failure is caught, kept,
// and raised again by the loop once the callback has returned.
#include <exception>
#include <source_location>
#include <utility>

#include "base/runtime.h"

namespace twine {

class CallbackGuard {
 public:
  // Runs `f` unless an earlier callback failed; true when `f` ran without failing.
  template <class F>
  bool run(F&& f) noexcept {
    if (failure_) return false;
    // The failure is taken inside its handler: outside, there is no current exception.
    try {
      f();
      return true;
    } catch (const tallywren::rt::FatalUnwind&) {
      // Reported where it happened.
      failure_ = std::current_exception();
    } catch (const std::exception& e) {
      failure_ = std::current_exception();
      tallywren::rt::print_error_line(tallywren::rt::fatal_header(std::source_location::current()));
      tallywren::rt::print_error_line(e.what());
    } catch (...) {
      failure_ = std::current_exception();
    }
    return false;
  }
  bool failed() const { return static_cast<bool>(failure_); }
  void rethrow_if_failed() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  std::exception_ptr failure_;
};

}  // namespace twine
