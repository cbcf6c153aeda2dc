#pragma once
// The calling thread's source of hashing keys for hash-keyed maps: seeded once per thread from
// the system's random source, then advanced by one for every map made.
#include <cstdint>

#include "base/siphash.h"

namespace tallywren {

// The keys for one new map. The first key advances by one (wrapping) on each call; the second
// stays as seeded, so every map on a thread hashes differently without a new system call.
SipKey next_hash_keys();

}  // namespace tallywren
