#pragma once
// Keeps a failure from unwinding into a toolkit's C callback: the failure is caught, kept,
// and raised again by the loop once the callback has returned.
#include <optional>
#include <utility>

#include "base/runtime.h"

namespace twine {

class CallbackGuard {
 public:
  // Runs `f` unless an earlier callback failed; true when `f` ran without failing.
  template <class F>
  bool run(F&& f) noexcept {
    if (failure_) return false;
    failure_ = tallywren::rt::catch_failure(std::forward<F>(f));
    return !failure_;
  }
  bool failed() const { return failure_.has_value(); }
  // Raises the kept failure again, as the stop it was reported as.
  void rethrow_if_failed() {
    if (!failure_) return;
    tallywren::rt::FatalUnwind stop = std::move(*failure_);
    failure_.reset();
    throw stop;
  }

 private:
  std::optional<tallywren::rt::FatalUnwind> failure_;
};

}  // namespace twine
