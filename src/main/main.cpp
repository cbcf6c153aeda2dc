// Process entry: the runtime's start routine runs the client's main.
#include "main/runtime.h"
#include "main/startup.h"

namespace tallywren {

[[noreturn]] void main() { client_main(StartupSeams{}); }

}  // namespace tallywren

int main() { return tallywren::rt::start_routine(&tallywren::main); }
