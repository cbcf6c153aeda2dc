#pragma once
// Pieces that every OS layer shares; included by the implementations under os/<os>/ only.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallywren::os {

// Writes "thread '<name>' (<id>) has overflowed its stack" and a line end into `buf`, with
// "<unknown>" for an empty name. Done ahead of time: the overflow handler may not format.
// Returns the length written (cut to the buffer).
std::size_t format_overflow_line(std::string_view name, std::uint64_t id, char* buf, std::size_t size);

}  // namespace tallywren::os
