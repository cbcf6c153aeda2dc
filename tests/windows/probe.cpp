// Reports, on standard output, what the client's code sees in this process. The mode comes
// from TW_PROBE_MODE so that the command line stays free for the case under test.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_context/icon.h"
#include "base/runtime.h"
#include "shell/bridge.h"
#include "shell/command_line.h"

namespace {

void probe_main() {
  const char* mode = std::getenv("TW_PROBE_MODE");
  const std::string m = mode ? mode : "";
  if (m == "args") {
    // One argument per line, as UTF-16 code units in hex, so nothing is lost on the way out.
    for (const std::u16string& arg : twine::collect_command_line()) {
      std::printf("arg:");
      for (char16_t u : arg) std::printf("%04x", static_cast<unsigned>(u));
      std::printf("\n");
    }
  } else if (m == "call-key") {
    std::printf("%s\n", twine::make_call_key().c_str());
  } else if (m == "icon-pixels") {
    tallywren::RgbaIcon icon = tallywren::default_window_icon();
    std::printf("%ux%u\n", icon.width, icon.height);
    for (std::uint8_t b : icon.rgba) std::printf("%02x", b);
    std::printf("\n");
  } else {
    tallywren::rt::fatal_error("unknown probe mode: " + m);
  }
  std::fflush(stdout);
}

}  // namespace

int main() { return tallywren::rt::start_routine(&probe_main); }
