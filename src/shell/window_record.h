#pragma once
// A window as the shell keeps it.
#include <mutex>
#include <string>

namespace twine {

// The label sits behind the window's own lock. Page-call dispatch takes that lock while it
// holds the access-control record's lock, and lets go of it first.
struct WindowRecord {
  mutable std::mutex lock;
  std::string label;
};

inline std::string read_window_label(const WindowRecord& window) {
  std::lock_guard guard(window.lock);
  return window.label;
}

}  // namespace twine
