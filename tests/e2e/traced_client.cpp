// The client as it ships, except that it writes each page call that reaches the shell to
// standard error, one JSON line: the road it came by, the command and the page's address as
// the shell took it (the Origin header, or the web view's address). Never the key.
#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "main/startup.h"
#include "os/command_line.h"

namespace {

void report_call(const twine::ReceivedCall& call) {
  const nlohmann::json line = {
      {"road", call.road == twine::CallRoad::CustomProtocol ? "protocol" : "message"},
      {"cmd", call.command},
      {"page", call.page_address ? nlohmann::json(*call.page_address) : nlohmann::json(nullptr)},
  };
  tallywren::rt::print_error_line("shell received " +
                                  line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

[[noreturn]] void variant_main() {
  tallywren::StartupSeams seams;
  seams.observe_call = &report_call;
  tallywren::client_main(seams);
}

}  // namespace

int main(int argc, char** argv) {
  tallywren::os::remember_process_arguments(argc, argv);
  return tallywren::rt::start_routine(&variant_main);
}
