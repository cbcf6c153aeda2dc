// The client with a command of its own, "overflow", that exhausts the main thread's stack
// while the web engine is running.
#include "main/runtime.h"
#include "main/startup.h"
#include "shell/shell.h"

namespace {

volatile int g_sink = 0;
volatile bool g_keep_going = true;
__attribute__((noinline)) int recurse(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  g_sink = g_sink + pad[0];
  if (!g_keep_going) return 0;
  return recurse(depth + 1) + pad[0];
}

void add_overflow_command(twine::ShellBuilder& builder) {
  builder.command_handler = [](const twine::PageCall& call) {
    if (call.command != "overflow") return false;
    return recurse(0) != 0;
  };
}

[[noreturn]] void variant_main() {
  tallywren::StartupSeams seams;
  seams.adjust_builder = &add_overflow_command;
  tallywren::client_main(seams);
}

}  // namespace

int main() { return tallywren::rt::start_routine(&variant_main); }
