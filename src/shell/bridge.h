#pragma once
// The per-run call key and the page bridge script that carries it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os/os_profile.h"

namespace twine {

// The channel group and its one command, which pages may call without a grant.
inline constexpr std::string_view kChannelGroupName = "__TWINE_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__TWINE_CHANNEL__|fetch";

// Page globals of the event system: the function through which the shell delivers events,
// and the object in which a page keeps its listeners.
inline constexpr std::string_view kListenersFunctionId = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectId = "__internal_unstable_listeners_object_id__";

// The 85 characters of Z85 (ZeroMQ RFC 32), in digit order.
inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Z85 of `bytes`, whose length must be a multiple of 4: five characters per group.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 random bytes in Z85: 20 characters, held only in memory.
std::string make_call_key();

// The bridge template with its four placeholders filled, in their fixed order.
std::string render_bridge_script(std::string call_key);
std::string render_bridge_script(std::string call_key, const tallywren::os::OsProfile& os);

}  // namespace twine
