// The client's start-up with a thread factory that the system refuses.
#include <cerrno>

#include "base/runtime.h"
#include "main/startup.h"

namespace {

tallywren::Result<tallywren::os::ThreadHandle, tallywren::os::SystemError> refuse(
    std::size_t, std::unique_ptr<tallywren::os::ThreadBody>) {
  return tallywren::Err(tallywren::os::SystemError{EAGAIN, "WouldBlock", "Resource temporarily unavailable"});
}

[[noreturn]] void variant_main() {
  tallywren::StartupSeams seams;
  seams.spawn = &refuse;
  tallywren::client_main(seams);
}

}  // namespace

int main() { return tallywren::rt::start_routine(&variant_main); }
