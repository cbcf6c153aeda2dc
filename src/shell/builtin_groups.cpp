/*
 * Builds one command group definition for each name in kBuiltinGroupOrder, in that order. Each
 * group's set of recognised commands is gathered from the catalogue tables whose key is the group
 * prefix plus the name, minus the commands listed as unrecognised for that key. A recognised
 * command's handler always answers an error text that names the full "plugin:group|command".
 */
#include "shell/builtin_groups.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "app_context/permission_catalog.h"

namespace twine {
namespace {

using Commands = std::set<std::string, std::less<>>;

// The catalogue's commands of `key`, less the ones no handler of the shell recognises.
std::shared_ptr<const Commands> recognised_commands(std::string_view key) {
  auto commands = std::make_shared<Commands>();
  for (const auto& table : tallywren::command_group_tables()) {
    // Several tables may carry the same key; their commands merge, and the set drops duplicates.
    if (table.key != key) continue;
    for (auto c : table.commands) commands->emplace(c);
  }
  // Erasing a command the set lacks does nothing.
  for (const auto& u : tallywren::unrecognised_commands())
    if (u.group_key == key) commands->erase(std::string(u.command));
  return commands;
}

}  // namespace

std::vector<CommandGroupDefinition> builtin_group_handlers() {
  std::vector<CommandGroupDefinition> groups;
  groups.reserve(kBuiltinGroupOrder.size());
  for (auto name : kBuiltinGroupOrder) {
    auto commands = recognised_commands(std::string(tallywren::kGroupKeyPrefix) + std::string(name));
    CommandGroupDefinition d;
    d.name = std::string(name);
    // The lambda holds its own copy of the shared pointer, so the set lives as long as the
    // function object does.
    d.recognises = [commands](const std::string& command) { return commands->contains(command); };
    // The name is captured by copy, because d is moved into the vector below.
    d.handle = [group = d.name](const std::string& command, const PageCall&) {
      return CallAnswer::error_text("plugin:" + group + "|" + command + " is not available in this client");
    };
    groups.push_back(std::move(d));
  }
  return groups;
}

}  // namespace twine
