// The client with a command of its own, "overflow", that exhausts the main thread's stack
// while the web engine is running.
#include "base/runtime.h"
#include "main/startup.h"
#include "shell/shell.h"
#include "startup/exhaust_stack.h"

namespace {

void add_overflow_command(twine::ShellBuilder& builder) {
  builder.command_handler = [](const twine::PageCall& call) {
    if (call.command != "overflow") return false;
    return twtest::exhaust_stack() != 0;
  };
}

[[noreturn]] void variant_main() {
  tallywren::StartupSeams seams;
  seams.adjust_builder = &add_overflow_command;
  tallywren::client_main(seams);
}

}  // namespace

int main() { return tallywren::rt::start_routine(&variant_main); }
