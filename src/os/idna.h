#pragma once
// Domain to ASCII for hosts with non-ASCII characters (the platform's IDNA library).
#include <optional>
#include <string>
#include <string_view>

namespace tallywren::os {

// `domain` is UTF-8, already percent-decoded. Returns the ASCII form, or nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict);

}  // namespace tallywren::os
