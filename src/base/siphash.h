#pragma once
// SipHash-c-d (Aumasson and Bernstein) with 64- and 128-bit output. The asset table's
// perfect-hash maps use SipHash-1-3/128; hash-keyed maps use SipHash-1-3/64.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tallywren {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  // k0 from bytes 0-7, k1 from bytes 8-15, both little-endian.
  static SipKey from_bytes(std::span<const std::uint8_t, 16> bytes);
  friend bool operator==(const SipKey&, const SipKey&) = default;
};

// The two output words in the order the algorithm produces them.
struct SipHash128 {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  // The 16 output bytes: each word little-endian, the first word first.
  std::array<std::uint8_t, 16> bytes() const;
  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

// C compression rounds per message word, D finalisation rounds.
template <int C, int D>
std::uint64_t siphash64(SipKey key, std::span<const std::uint8_t> message);
template <int C, int D>
SipHash128 siphash128(SipKey key, std::span<const std::uint8_t> message);

inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline SipHash128 siphash13_128(SipKey key, std::string_view text) { return siphash128<1, 3>(key, text_bytes(text)); }
inline std::uint64_t siphash13_64(SipKey key, std::string_view text) { return siphash64<1, 3>(key, text_bytes(text)); }

}  // namespace tallywren
