#pragma once
// The desktop shell as the client sees it: a builder with defaults, the build, the run.
#include <functional>
#include <memory>
#include <string>

#include "app_context/app_context.h"
#include "main/result.h"

namespace twine {

struct ShellError {
  std::string kind;     // "Runtime", "PluginInitialization", "Setup", ...
  std::string details;  // what failed
  std::string debug() const;
};

struct ShellBuilder {
  bool any_thread = false;
  std::string bridge_script;
  std::string call_key;
};

ShellBuilder default_shell_builder(std::string call_key, std::string bridge_script);

struct ShellApp {
  std::unique_ptr<tallywren::AppContext> context;
};

tallywren::Result<ShellApp, ShellError> build_shell(ShellBuilder builder, tallywren::AppContext context);

[[noreturn]] void run_shell(ShellApp app);

}  // namespace twine
