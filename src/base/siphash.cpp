/*
 * Computes keyed SipHash digests. SipState holds four state words; absorb feeds the message as
 * little-endian 64-bit words through compress, and finish runs the final rounds and folds the
 * words into one output. The 128-bit form calls finish twice on the same state.
 */
#include "base/siphash.h"

#include <bit>

namespace tallywren {
namespace {

// Builds the word from p[7] down, so p[0] lands in the low byte; it always reads exactly eight
// bytes.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  // The 128-bit form also flips v1, so its output differs from the 64-bit one for the same key.
  SipState(SipKey key, bool wide)
      : v0(key.k0 ^ 0x736f6d6570736575ULL),
        v1(key.k1 ^ 0x646f72616e646f6dULL),
        v2(key.k0 ^ 0x6c7967656e657261ULL),
        v3(key.k1 ^ 0x7465646279746573ULL) {
    if (wide) v1 ^= 0xee;
  }

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  template <int C>
  void compress(std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  }

  template <int D>
  std::uint64_t finish() {
    for (int i = 0; i < D; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }

  // Every full word, then the tail padded with the message length in the top byte.
  template <int C>
  void absorb(std::span<const std::uint8_t> message) {
    // Rounds down to whole words: a 13-byte message gives full = 8, one compressed word and a
    // 5-byte tail.
    const std::size_t full = message.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < full; i += 8) compress<C>(load_le64(message.data() + i));
    // Only the length modulo 256 fits here; the tail word is compressed even for an empty message.
    std::uint64_t last = static_cast<std::uint64_t>(message.size() & 0xff) << 56;
    for (std::size_t i = full; i < message.size(); ++i) last |= std::uint64_t{message[i]} << (8 * (i - full));
    compress<C>(last);
  }
};

}  // namespace

SipKey SipKey::from_bytes(std::span<const std::uint8_t, 16> bytes) {
  return SipKey{load_le64(bytes.data()), load_le64(bytes.data() + 8)};
}

std::array<std::uint8_t, 16> SipHash128::bytes() const {
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint8_t>(first >> (8 * i));
    out[8 + i] = static_cast<std::uint8_t>(second >> (8 * i));
  }
  return out;
}

template <int C, int D>
std::uint64_t siphash64(SipKey key, std::span<const std::uint8_t> message) {
  SipState s(key, false);
  s.absorb<C>(message);
  s.v2 ^= 0xff;
  return s.finish<D>();
}

template <int C, int D>
SipHash128 siphash128(SipKey key, std::span<const std::uint8_t> message) {
  SipState s(key, true);
  s.absorb<C>(message);
  s.v2 ^= 0xee;
  const std::uint64_t first = s.finish<D>();
  // Flips v1 and finalises the already-finished state again to get the second word.
  s.v1 ^= 0xdd;
  const std::uint64_t second = s.finish<D>();
  return SipHash128{first, second};
}

// The templates are defined only here, so only these four round counts link.
template std::uint64_t siphash64<1, 3>(SipKey, std::span<const std::uint8_t>);
template std::uint64_t siphash64<2, 4>(SipKey, std::span<const std::uint8_t>);
template SipHash128 siphash128<1, 3>(SipKey, std::span<const std::uint8_t>);
template SipHash128 siphash128<2, 4>(SipKey, std::span<const std::uint8_t>);

}  // namespace tallywren
