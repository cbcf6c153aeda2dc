// The client's start-up with a context builder whose literal check fails.
#include "base/runtime.h"
#include "main/startup.h"

namespace {

tallywren::AppContext failing_build(tallywren::AssetTable) {
  tallywren::rt::fatal_error("compiled-in literal rejected by its check");
}

[[noreturn]] void variant_main() {
  tallywren::StartupSeams seams;
  seams.build_context = &failing_build;
  tallywren::client_main(seams);
}

}  // namespace

int main() { return tallywren::rt::start_routine(&variant_main); }
