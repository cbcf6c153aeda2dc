// The client's start-up with a thread factory that the system refuses.
#include <cerrno>

#include "base/runtime.h"
#include "main/startup.h"

namespace {

tallywren::os::SpawnResult refuse(std::size_t, void (*)(void*), void*) {
  tallywren::os::SpawnResult r;
  r.ok = false;
  r.error = {EAGAIN, "WouldBlock", "Resource temporarily unavailable"};
  return r;
}

[[noreturn]] void variant_main() {
  tallywren::StartupSeams seams;
  seams.spawn = &refuse;
  tallywren::client_main(seams);
}

}  // namespace

int main() { return tallywren::rt::start_routine(&variant_main); }
