// Builds the settings once; this variant's front-end literal is not a valid URL.
#include <cstdio>

#include "app_context/settings.h"
#include "base/runtime.h"

namespace {

void variant_main() {
  tallywren::AppSettings settings = tallywren::build_app_settings();
  std::printf("built %zu window(s)\n", settings.windows.size());
}

}  // namespace

int main() { return tallywren::rt::start_routine(&variant_main); }
