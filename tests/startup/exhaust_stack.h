#pragma once
// Recursion that the compiler can neither fold nor turn into a loop: it runs until the
// calling thread's stack is gone.

namespace twtest {

inline volatile int g_exhaust_sink = 0;
inline volatile bool g_exhaust_keep_going = true;

[[gnu::noinline]] inline int exhaust_stack(int depth = 0) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  g_exhaust_sink = g_exhaust_sink + pad[0];
  if (!g_exhaust_keep_going) return 0;
  return exhaust_stack(depth + 1) + pad[0];
}

}  // namespace twtest
