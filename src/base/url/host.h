#pragma once
// The URL Standard's host parser: IPv6 in brackets, opaque hosts of non-special URLs, and
// domains (percent-decoded, mapped to ASCII, IPv4 where they end in a number).
#include <optional>
#include <string>
#include <string_view>

namespace tallywren {

// The serialized host (IPv6 in brackets), or nothing when `input` is no valid host.
std::optional<std::string> parse_host(std::string_view input, bool not_special);

}  // namespace tallywren
