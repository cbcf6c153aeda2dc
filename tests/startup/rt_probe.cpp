// Drives one runtime path per invocation, for the tests that watch it from outside.
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "base/runtime.h"
#include "main/startup.h"

namespace {

std::string g_mode;
std::string g_seen_runtime_name;
std::string g_seen_system_name;

volatile int g_sink = 0;
volatile bool g_keep_going = true;
__attribute__((noinline)) int recurse(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  g_sink = g_sink + pad[0];
  if (!g_keep_going) return 0;
  return recurse(depth + 1) + pad[0];
}

tallywren::AppContext observing_build(tallywren::AssetTable assets) {
  const auto* self = tallywren::rt::current_thread();
  g_seen_runtime_name = self && self->name ? *self->name : "";
  g_seen_system_name = tallywren::os::thread_system_name();
  if (g_mode == "overflow-context-thread") recurse(0);
  return tallywren::build_app_context(std::move(assets));
}

void probe_main() {
  using namespace tallywren;
  if (g_mode == "overflow-main") {
    recurse(0);
#ifdef _WIN32
  } else if (g_mode == "overflow-foreign-thread") {
    // A thread that the runtime never saw: no identity, no prepared line of its own.
    HANDLE h = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return static_cast<DWORD>(recurse(0)); }, nullptr, 0, nullptr);
    if (h != nullptr) WaitForSingleObject(h, INFINITE);
#endif
  } else if (g_mode == "alloc") {
    // Through a volatile pointer, so the compiler cannot elide the allocation.
    std::size_t huge = static_cast<std::size_t>(1) << 62;
    void* (*volatile allocate)(std::size_t) = &::operator new;
    void* p = allocate(huge);
    std::printf("unreachable %p\n", p);
  } else if (g_mode == "fatal") {
    rt::fatal_error("probe stop");
  } else if (g_mode == "fatal-closed-stderr") {
    ::close(2);
    rt::fatal_error("nobody hears this");
  } else if (g_mode == "context" || g_mode == "overflow-context-thread") {
    StartupSeams seams;
    seams.build_context = &observing_build;
    AppContext ctx = build_context_on_thread(seams);
    std::printf("runtime-name=%s\nsystem-name=%s\nproduct=%s\npackage=%s\n", g_seen_runtime_name.c_str(),
                g_seen_system_name.c_str(), ctx.settings.product_name.c_str(),
                std::string(ctx.package.package_name).c_str());
    const auto* self = rt::current_thread();
    std::printf("main-runtime-name=%s\n", self && self->name ? self->name->c_str() : "");
    std::printf("main-system-name=%s\n", os::thread_system_name().c_str());
    std::string comm;
    std::getline(std::ifstream("/proc/self/comm"), comm);
    std::printf("comm=%s\n", comm.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_mode = argv[1];
  return tallywren::rt::start_routine(&probe_main);
}
