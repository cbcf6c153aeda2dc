#pragma once
// The permission catalogue of the shell's built-in command groups, and the one table of
// their commands from which both the catalogue and the shell's command recognition derive.
#include <span>
#include <string>
#include <string_view>

#include "app_context/access_control.h"

namespace tallywren {

struct CommandGroupTable {
  std::string_view key;                           // "core:window"
  std::span<const std::string_view> commands;     // in byte order; two permissions each
  std::span<const std::string_view> default_set;  // commands whose "allow-" permission the default grants
};

// The nine command groups with commands, in key order ("core:app" ... "core:window").
std::span<const CommandGroupTable> command_group_tables();

// Commands the catalogue names but no handler of the shell recognises.
struct UnrecognisedCommand {
  std::string_view group_key;
  std::string_view command;
};
std::span<const UnrecognisedCommand> unrecognised_commands();

// The default set of "core": the other groups' default sets, in this order.
std::span<const std::string_view> core_default_groups();

inline constexpr std::string_view kCoreGroupKey = "core";
inline constexpr std::string_view kGroupKeyPrefix = "core:";

// "allow-" or "deny-" and the command, hyphens for underscores.
std::string permission_id(std::string_view verb, std::string_view command);

// Ten groups and 326 permissions, built in key order.
PermissionCatalog build_permission_catalog();

}  // namespace tallywren
