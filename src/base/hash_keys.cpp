/*
 * Hands out one key pair per new map from thread-local state, seeded from the system's random
 * bytes on first use.
 */
#include "base/hash_keys.h"

#include <array>
#include <optional>

#include "os/os.h"

namespace tallywren {

SipKey next_hash_keys() {
  thread_local std::optional<SipKey> keys;
  if (!keys) {
    std::array<std::uint8_t, 16> seed{};
    os::random_bytes(seed);
    keys = SipKey::from_bytes(seed);
  }
  SipKey handed_out = *keys;
  keys->k0 += 1;
  return handed_out;
}

}  // namespace tallywren
