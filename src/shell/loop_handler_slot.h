#pragma once
// The event loop's one handler, as every backend keeps it.
#include "base/runtime.h"
#include "shell/backend.h"

namespace twine {

class LoopHandlerSlot {
 public:
  // Puts `events` in place for as long as it lives. A handler already in place means a loop
  // is running on this backend: that is a fault of the caller, and fatal.
  class Installed {
   public:
    Installed(LoopHandlerSlot& slot, ShellEvents& events) : slot_(slot) {
      if (slot.events_ != nullptr) {
        tallywren::rt::fatal_error("assertion failed: the event loop already has a handler in place");
      }
      slot.events_ = &events;
    }
    ~Installed() { slot_.events_ = nullptr; }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

   private:
    LoopHandlerSlot& slot_;
  };

  // The handler in place, or nullptr outside a run.
  ShellEvents* get() const { return events_; }

 private:
  ShellEvents* events_ = nullptr;
};

}  // namespace twine
