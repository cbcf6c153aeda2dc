// SipHash checked against the published SipHash-2-4 vectors: key 00..0f, message 00..(n-1) for
// n = 0..63, output bytes in hex. The 1-3 variant shares every line of code but the round counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/siphash.h"

namespace {

using tallywren::SipKey;

// Entry n is the expected SipHash-2-4 64-bit result for the n-byte reference message. It is
// written as the eight output bytes lowest first, so the integer result has to be split into bytes
// in that order before it can be compared.
const char* const kVectors64[64] = {
    "310e0edd47db6f72", "fd67dc93c539f874", "5a4fa9d909806c0d", "2d7efbd796666785", "b7877127e09427cf",
    "8da699cd64557618", "cee3fe586e46c9cb", "37d1018bf50002ab", "6224939a79f5f593", "b0e4a90bdf82009e",
    "f3b9dd94c5bb5d7a", "a7ad6b22462fb3f4", "fbe50e86bc8f1e75", "903d84c02756ea14", "eef27a8e90ca23f7",
    "e545be4961ca29a1", "db9bc2577fcc2a3f", "9447be2cf5e99a69", "9cd38d96f0b3c14b", "bd6179a71dc96dbb",
    "98eea21af25cd6be", "c7673b2eb0cbf2d0", "883ea3e395675393", "c8ce5ccd8c030ca8", "94af49f6c650adb8",
    "eab8858ade92e1bc", "f315bb5bb835d817", "adcf6b0763612e2f", "a5c91da7acaa4dde", "716595876650a2a6",
    "28ef495c53a387ad", "42c341d8fa92d832", "ce7cf2722f512771", "e37859f94623f3a7", "381205bb1ab0e012",
    "ae97a10fd434e015", "b4a31508beff4d31", "81396229f0907902", "4d0cf49ee5d4dcca", "5c73336a76d8bf9a",
    "d0a704536ba93e0e", "925958fcd6420cad", "a915c29bc8067318", "952b79f3bc0aa6d4", "f21df2e41d4535f9",
    "87577519048f53a9", "10a56cf5dfcd9adb", "eb75095ccd986cd0", "51a9cb9ecba312e6", "96afadfc2ce666c7",
    "72fe52975a4364ee", "5a1645b276d592a1", "b274cb8ebf87870a", "6f9bb4203de7b381", "eaecb2a30b22a87f",
    "9924a43cc1315724", "bd838d3aafbf8db7", "0b1a2a3265d51aea", "135079a3231ce660", "932b2846e4d70666",
    "e1915f5cb1eca46c", "f325965ca16d629f", "575ff28e60381be5", "724506eb4c328a95",
};

// Entry n is the expected 128-bit result for the n-byte reference message as 32 lowercase hex
// digits, compared against bytes() in the order that call returns them.
const char* const kVectors128[64] = {
    "a3817f04ba25a8e66df67214c7550293", "da87c1d86b99af44347659119b22fc45", "8177228da4a45dc7fca38bdef60affe4",
    "9c70b60c5267a94e5f33b6b02985ed51", "f88164c12d9c8faf7d0f6e7c7bcd5579", "1368875980776f8854527a07690e9627",
    "14eeca338b208613485ea0308fd7a15e", "a1f1ebbed8dbc153c0b84aa61ff08239", "3b62a9ba6258f5610f83e264f31497b4",
    "264499060ad9baabc47f8b02bb6d71ed", "00110dc378146956c95447d3f3d0fbba", "0151c568386b6677a2b4dc6f81e5dc18",
    "d626b266905ef35882634df68532c125", "9869e247e9c08b10d029934fc4b952f7", "31fcefac66d7de9c7ec7485fe4494902",
    "5493e99933b0a8117e08ec0f97cfc3d9", "6ee2a4ca67b054bbfd3315bf85230577", "473d06e8738db89854c066c47ae47740",
    "a426e5e423bf4885294da481feaef723", "78017731cf65fab074d5208952512eb1", "9e25fc833f2290733e9344a5e83839eb",
    "568e495abe525a218a2214cd3e071d12", "4a29b54552d16b9a469c10528eff0aae", "c9d184ddd5a9f5e0cf8ce29a9abf691c",
    "2db479ae78bd50d8882a8a178a6132ad", "8ece5f042d5e447b5051b9eacb8d8f6f", "9c0b53b4b3c307e87eaee08678141f66",
    "abf248af69a6eae4bfd3eb2f129eeb94", "0664da1668574b88b935f3027358aef4", "aa4b9dc4bf337de90cd4fd3c467c6ab7",
    "ea5c7f471faf6bde2b1ad7d4686d2287", "2939b0183223fafc1723de4f52c43d35", "7c3956ca5eeafc3e363e9d556546eb68",
    "77c6077146f01c32b6b69d5f4ea9ffcf", "37a6986cb8847edf0925f0f1309b54de", "a705f0e69da9a8f907241a2e923c8cc8",
    "3dc47d1f29c448461e9e76ed904f6711", "0d62bf01e6fc0e1a0d3c4751c5d3692b", "8c03468bca7c669ee4fd5e084bbee7b5",
    "528a5bb93baf2c9c4473cce5d0d22bd9", "df6a301e95c95dad97ae0cc8c6913bd8", "801189902c857f39e73591285e70b6db",
    "e617346ac9c231bb3650ae34ccca0c5b", "27d93437efb721aa401821dcec5adf89", "89237d9ded9c5e78d8b1c9b166cc7342",
    "4a6d8091bf5e7d651189fa94a250b14c", "0e33f96055e7ae893ffc0e3dcf492902", "e61c432b720b19d18ec8d84bdc63151b",
    "f7e5aef549f782cf379055a608269b16", "438d030fd0b7a54fa837f2ad201a6403", "a590d3ee4fbf04e3247e0d27f286423f",
    "5fe2c1a172fe93c4b15cd37caef9f538", "2c97325cbd06b36eb2133dd08b3a017c", "92c814227a6bca949ff0659f002ad39e",
    "dce850110bd8328cfbd50841d6911d87", "67f14984c7da791248e32bb5922583da", "1938f2cf72d54ee97e94166fa91d2a36",
    "74481e9646ed49fe0f6224301604698e", "57fca5de98a9d6d8006438d0583d8a1d", "9fecde1cefdc1cbed4763674d9575359",
    "e3040c00eb28f15366ca73cbd872e740", "7697009a6a831dfecca91c5993670f7a", "5853542321f567a005d547a4f04759bd",
    "5150d1772f50834a503e069a973fbd7c",
};

// Writes each byte as two lowercase digits, high nibble first, so 0x0f becomes "0f" and 0xa3
// becomes "a3". Lowercase is needed because the tables are compared as exact strings; n of zero
// gives an empty string.
std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Builds the reference key from bytes 0 to 15 in order; the span's extent fixes the key at 16
// bytes at compile time.
SipKey reference_key() {
  std::uint8_t k[16];
  for (int i = 0; i < 16; ++i) k[i] = static_cast<std::uint8_t>(i);
  return SipKey::from_bytes(std::span<const std::uint8_t, 16>(k, 16));
}

// Builds the n-byte message whose byte i is i, so n of zero is the empty message; n stays below 64
// here, so the cast to a byte never wraps.
std::vector<std::uint8_t> reference_message(std::size_t n) {
  std::vector<std::uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
  return m;
}

TEST(SipHash, SipHash24With128BitOutputMatchesEveryPublishedVector) {
  for (std::size_t n = 0; n < 64; ++n) {
    // The template arguments are the compression and finalization round counts, here 2 and 4; the
    // key and message are rebuilt for every length.
    auto out = tallywren::siphash128<2, 4>(reference_key(), reference_message(n)).bytes();
    EXPECT_EQ(hex(out.data(), out.size()), kVectors128[n]) << "message length " << n;
  }
}

TEST(SipHash, SipHash24With64BitOutputMatchesEveryPublishedVector) {
  for (std::size_t n = 0; n < 64; ++n) {
    std::uint64_t h = tallywren::siphash64<2, 4>(reference_key(), reference_message(n));
    std::uint8_t le[8];
    // Takes the lowest byte of h first: for i = 0 the shift is 0 and the cast keeps bits 0-7, and
    // for i = 7 it keeps bits 56-63, matching the byte order of the 64-bit table.
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(h >> (8 * i));
    EXPECT_EQ(hex(le, 8), kVectors64[n]) << "message length " << n;
  }
}

// No published vectors are used for the 1-3 variant, so this only checks that the round counts and
// the key actually reach the output.
TEST(SipHash, RoundCountsAndKeyChangeTheOutput) {
  const SipKey key = reference_key();
  const auto m = reference_message(15);
  const auto sip13 = tallywren::siphash128<1, 3>(key, m);
  EXPECT_NE(sip13, (tallywren::siphash128<2, 4>(key, m)));
  // Changing only k0 by one must change the output, so the first key word is shown to feed the
  // result.
  EXPECT_NE(sip13, (tallywren::siphash128<1, 3>(SipKey{key.k0 + 1, key.k1}, m)));
  // The two five-byte strings differ only in their last byte, so siphash13_64 must feed trailing
  // bytes that fill less than one eight-byte word.
  EXPECT_NE(tallywren::siphash13_64(key, "tally"), tallywren::siphash13_64(key, "tallx"));
}

}  // namespace
