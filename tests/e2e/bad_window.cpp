// The client with a window definition the shell must refuse at its first event.
#include "base/runtime.h"
#include "main/startup.h"

namespace {

tallywren::AppContext build_with_bad_label(tallywren::AssetTable assets) {
  tallywren::AppContext ctx = tallywren::build_app_context(std::move(assets));
  ctx.settings.windows.front().label = "main window!";
  return ctx;
}

[[noreturn]] void variant_main() {
  tallywren::StartupSeams seams;
  seams.build_context = &build_with_bad_label;
  tallywren::client_main(seams);
}

}  // namespace

int main() { return tallywren::rt::start_routine(&variant_main); }
