#pragma once
// Command recognition of the eight registered built-in groups, derived from the catalogue's
// command table. This client carries none of their command bodies.
#include <array>
#include <string_view>
#include <vector>

#include "shell/command_group.h"

namespace twine {

// Registration order; there is no tray group.
inline constexpr std::array<std::string_view, 8> kBuiltinGroupOrder = {"path", "event",     "window", "webview",
                                                                       "app",  "resources", "image",  "menu"};

// One definition per group, in registration order: name, `recognises` and `handle` set,
// no page script and no set-up work (those are added where the groups are assembled).
// A recognised command answers an error: its body is not part of this client.
std::vector<CommandGroupDefinition> builtin_group_handlers();

}  // namespace twine
