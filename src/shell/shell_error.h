#pragma once
// The shell's error value: what a failed build or window step returns, up to main.
#include <string>

namespace twine {

struct ShellError {
  std::string kind;     // "Runtime", "PluginInitialization", "Setup", "Window"
  std::string details;  // what failed
  std::string debug() const;
};

}  // namespace twine
