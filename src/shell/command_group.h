#pragma once
// A named set of shell commands that pages may call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/page_call.h"

namespace twine {

struct CommandGroupDefinition {
  std::string name;
  std::optional<std::string> page_script;
  // Whether the group's handler recognises a command name (without the "plugin:" prefix).
  std::function<bool(const std::string& command)> recognises;
  // Runs a recognised command. Only reached when access control lets the call through.
  std::function<CallAnswer(const std::string& command, const PageCall& call)> handle;
  // Set-up work, run at the first initialisation only; returns an error text on failure.
  std::function<std::optional<std::string>(const nlohmann::json& settings)> setup;
};

}  // namespace twine
