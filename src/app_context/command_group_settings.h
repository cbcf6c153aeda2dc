#pragma once
// Settings sections of the shell's command groups, by group name.
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/hash_keys.h"
#include "base/siphash.h"

namespace tallywren {

// SipHash-1-3 over the key's bytes, keyed per map from the thread's hash-key source, so the
// bucket layout of one map tells nothing about another's.
struct KeyedStringHash {
  using is_transparent = void;
  SipKey keys = next_hash_keys();
  std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(siphash13_64(keys, text)); }
};

// A string-keyed map hashed with its own keys. Lookups take any string-like key.
template <class V>
using KeyedStringMap = std::unordered_map<std::string, V, KeyedStringHash, std::equal_to<>>;

using CommandGroupSettings = KeyedStringMap<nlohmann::json>;

// The hashing keys a map was made with.
template <class V>
SipKey hash_keys_of(const KeyedStringMap<V>& map) {
  return map.hash_function().keys;
}

}  // namespace tallywren
