#pragma once
// The shell's error value: what a failed build or window step returns, up to main.
#include <string>
#include <string_view>

namespace twine {

enum class ShellErrorKind { Runtime, PluginInitialization, Setup, Window };

// The kind as the debug text names it ("Runtime", ...).
std::string_view shell_error_kind_name(ShellErrorKind kind);

struct ShellError {
  ShellErrorKind kind = ShellErrorKind::Runtime;
  std::string details;        // what failed
  std::string debug() const;  // kind and details: Runtime("...")
};

}  // namespace twine
