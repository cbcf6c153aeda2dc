#pragma once
// Settings sections of the shell's command groups, by group name.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace tallywren {

// Placeholder until the keyed hash map lands; same find/size/empty interface.
using CommandGroupSettings = std::map<std::string, nlohmann::json>;

}  // namespace tallywren
