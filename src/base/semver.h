#pragma once
// Semantic Versioning 2.0.0: the parsed record and its parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tallywren {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // dot-separated identifiers, "" when none
  std::string build_metadata;  // dot-separated identifiers, "" when none
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Where in the version a parse went wrong.
enum class VersionPart { Major, Minor, Patch, PreRelease, BuildMetadata };

enum class VersionErrorKind {
  Empty,                // nothing at all
  UnexpectedEnd,        // the text stops where a number or identifier must follow
  UnexpectedCharacter,  // a character that cannot stand here
  LeadingZero,          // "01" as a number or numeric pre-release identifier
  Overflow,             // a number above 2^64-1
  EmptyIdentifier,      // "..", or "." / "-" / "+" with nothing after it
};

struct VersionError {
  VersionErrorKind kind = VersionErrorKind::Empty;
  VersionPart part = VersionPart::Major;
  std::size_t position = 0;  // byte offset of the fault
  char character = 0;        // the offending character, for UnexpectedCharacter
  std::string message() const;
  friend bool operator==(const VersionError&, const VersionError&) = default;
};

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH, optional "-" pre-release, optional "+" build
// metadata, nothing after.
Result<SemanticVersion, VersionError> parse_semantic_version(std::string_view text);

}  // namespace tallywren
