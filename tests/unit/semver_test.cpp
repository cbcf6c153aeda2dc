// Semantic Versioning 2.0.0 as the package details parse it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/semver.h"

namespace {

using tallywren::parse_semantic_version;
using tallywren::SemanticVersion;
using tallywren::VersionErrorKind;
using tallywren::VersionPart;

// The largest std::uint64_t, 2^64 - 1, which is the greatest major, minor or patch number the
// parser accepts.
constexpr std::uint64_t kMax = 18446744073709551615ULL;

struct Valid {
  const char* text;
  // Fields in order: major, minor, patch, pre-release text, build metadata text, each text without
  // its leading '-' or '+'.
  SemanticVersion want;
};

// Numeric pre-release identifiers such as 99999999999999999999999 are kept as text with no range
// check, unlike the three version numbers.
TEST(SemanticVersion, AcceptsEveryFormOfTheGrammar) {
  const std::vector<Valid> cases = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"1.2.3", {1, 2, 3, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"18446744073709551615.18446744073709551615.18446744073709551615", {kMax, kMax, kMax, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-0a.01a", {1, 0, 0, "0a.01a", ""}},  // alphanumeric identifiers may start with 0
      {"1.0.0-99999999999999999999999", {1, 0, 0, "99999999999999999999999", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0+001.0000", {1, 0, 0, "", "001.0000"}},  // build metadata has no leading-zero rule
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0-rc.1+build.1-x", {1, 0, 0, "rc.1", "build.1-x"}},
  };
  for (const auto& c : cases) {
    auto v = parse_semantic_version(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message();
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

struct Invalid {
  const char* text;
  VersionErrorKind kind;
  VersionPart part;
  // The zero-based byte offset where the parser reports the fault.
  std::size_t position;
};

TEST(SemanticVersion, RejectsWithTheKindPartAndPositionOfTheFault) {
  using K = VersionErrorKind;
  using P = VersionPart;
  // For "1" the input ends at offset 1, where a dot and then the minor number were due, so the
  // fault is UnexpectedEnd in Minor. For "1.2.3 " the space at 5 is still charged to Patch,
  // because the patch number is still being read. An overflow is reported at the start of the
  // number, not at the digit that makes it too large. In "1.2.3-+b" the empty pre-release
  // identifier is found at 6, and a non-ASCII byte counts as an unexpected character.
  const std::vector<Invalid> cases = {
      {"", K::Empty, P::Major, 0},
      {"1", K::UnexpectedEnd, P::Minor, 1},
      {"1.2", K::UnexpectedEnd, P::Patch, 3},
      {"1.2.", K::UnexpectedEnd, P::Patch, 4},
      {".1.2", K::UnexpectedCharacter, P::Major, 0},
      {"v1.2.3", K::UnexpectedCharacter, P::Major, 0},
      {" 1.2.3", K::UnexpectedCharacter, P::Major, 0},
      {"1.2.3 ", K::UnexpectedCharacter, P::Patch, 5},
      {"1.2.3.4", K::UnexpectedCharacter, P::Patch, 5},
      {"1..3", K::UnexpectedCharacter, P::Minor, 2},
      {"1.2-3", K::UnexpectedCharacter, P::Patch, 3},
      {"01.2.3", K::LeadingZero, P::Major, 0},
      {"1.02.3", K::LeadingZero, P::Minor, 2},
      {"1.2.00", K::LeadingZero, P::Patch, 4},
      {"18446744073709551616.0.0", K::Overflow, P::Major, 0},
      {"0.99999999999999999999.0", K::Overflow, P::Minor, 2},
      {"0.0.18446744073709551620", K::Overflow, P::Patch, 4},
      {"1.2.3-", K::EmptyIdentifier, P::PreRelease, 6},
      {"1.2.3-a..b", K::EmptyIdentifier, P::PreRelease, 8},
      {"1.2.3-a.", K::EmptyIdentifier, P::PreRelease, 8},
      {"1.2.3-+b", K::EmptyIdentifier, P::PreRelease, 6},
      {"1.2.3-01", K::LeadingZero, P::PreRelease, 6},
      {"1.2.3-a.00", K::LeadingZero, P::PreRelease, 8},
      {"1.2.3-a_b", K::UnexpectedCharacter, P::PreRelease, 7},
      {"1.2.3-\xc3\xa9", K::UnexpectedCharacter, P::PreRelease, 6},
      {"1.2.3+", K::EmptyIdentifier, P::BuildMetadata, 6},
      {"1.2.3+a..b", K::EmptyIdentifier, P::BuildMetadata, 8},
      {"1.2.3+a+b", K::UnexpectedCharacter, P::BuildMetadata, 7},
  };
  for (const auto& c : cases) {
    auto v = parse_semantic_version(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().kind, c.kind) << c.text << ": " << v.error().message();
    EXPECT_EQ(v.error().part, c.part) << c.text << ": " << v.error().message();
    EXPECT_EQ(v.error().position, c.position) << c.text << ": " << v.error().message();
  }
}

TEST(SemanticVersion, ErrorMessagesNameTheFaultAndWhereItIs) {
  // A printable character is quoted, as in 'x', while a control byte is shown in hex, as 0x01.
  // Every message names both the offset and the part being read.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "empty string, expected a semantic version"},
      {"1.2", "unexpected end of input at position 3, expected the patch version number"},
      {"1.x.3", "unexpected character 'x' at position 2, while reading the minor version number"},
      {"1.2.3-\x01", "unexpected character byte 0x01 at position 6, while reading the pre-release identifier"},
      {"1.02.3", "invalid leading zero at position 2 in the minor version number"},
      {"18446744073709551616.0.0", "the major version number at position 0 exceeds 18446744073709551615"},
      {"1.2.3+", "empty identifier at position 6 in the build metadata"},
  };
  for (const auto& [text, message] : cases) {
    auto v = parse_semantic_version(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().message(), message);
  }
}

}  // namespace
