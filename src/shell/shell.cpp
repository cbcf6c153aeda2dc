#include "shell/shell.h"

#include "main/runtime.h"

namespace twine {

std::string ShellError::debug() const { return kind + "(" + details + ")"; }

ShellBuilder default_shell_builder(std::string call_key, std::string bridge_script) {
  ShellBuilder b;
  b.call_key = std::move(call_key);
  b.bridge_script = std::move(bridge_script);
  return b;
}

tallywren::Result<ShellApp, ShellError> build_shell(ShellBuilder, tallywren::AppContext context) {
  return ShellApp{std::make_unique<tallywren::AppContext>(std::move(context))};
}

void run_shell(ShellApp) { tallywren::rt::exit_process(0); }

}  // namespace twine
