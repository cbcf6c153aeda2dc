#pragma once
// The shell's error value: what a failed build, window step or set-up returns, up to main,
// which makes the stop.
#include <string>
#include <string_view>

namespace twine {

enum class ShellErrorKind {
  Runtime,
  PluginInitialization,
  Setup,
  Window,
  Stop,  // a fatal stop with a text of its own, which main writes as it stands
};

// The kind as the debug text names it ("Runtime", ...).
std::string_view shell_error_kind_name(ShellErrorKind kind);

struct ShellError {
  ShellErrorKind kind = ShellErrorKind::Runtime;
  std::string details;        // what failed
  std::string debug() const;  // kind and details: Runtime("..."); a Stop's details alone
};

}  // namespace twine
