// Process entry: the runtime's start routine runs the client's main.
#include "base/runtime.h"
#include "main/startup.h"
#include "os/command_line.h"

namespace tallywren {

[[noreturn]] void main() { client_main(StartupSeams{}); }

}  // namespace tallywren

int main(int argc, char** argv) {
  // Kept for the shell's command-line state; the client takes no option of its own.
  tallywren::os::remember_process_arguments(argc, argv);
  return tallywren::rt::start_routine(&tallywren::main);
}
