/*
 * Parses a semantic version string into a SemanticVersion: major.minor.patch, then an optional
 * pre-release after '-' and optional build metadata after '+'. On failure it explains why the text
 * is not one. VersionParser walks a single cursor left to right. Each step that fails records the
 * kind, part, position and offending byte in error_ and returns false, and parse returns that
 * record. The whole text must be consumed, and VersionError::message turns the record into a
 * sentence.
 */
#include "base/semver.h"

#include <cstdio>
#include <limits>

namespace tallywren {
namespace {

// Names the part for messages; the fallback covers a value outside the listed enumerators.
const char* part_name(VersionPart part) {
  switch (part) {
    case VersionPart::Major: return "major version number";
    case VersionPart::Minor: return "minor version number";
    case VersionPart::Patch: return "patch version number";
    case VersionPart::PreRelease: return "pre-release identifier";
    case VersionPart::BuildMetadata: return "build metadata";
  }
  return "version";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

class VersionParser {
 public:
  explicit VersionParser(std::string_view text) : text_(text) {}

  Result<SemanticVersion, VersionError> parse() {
    if (text_.empty()) return fail(VersionErrorKind::Empty, VersionPart::Major);
    SemanticVersion v;
    // Short-circuiting stops at the first failing step, so error_ holds that first failure alone.
    if (!number(VersionPart::Major, v.major) || !dot(VersionPart::Minor) || !number(VersionPart::Minor, v.minor) ||
        !dot(VersionPart::Patch) || !number(VersionPart::Patch, v.patch)) {
      return Err{error_};
    }
    // peek gives '\0' at the end, which matches neither '-' nor '+'.
    if (peek() == '-') {
      ++pos_;
      if (!identifiers(VersionPart::PreRelease, v.pre_release)) return Err{error_};
    }
    if (peek() == '+') {
      ++pos_;
      if (!identifiers(VersionPart::BuildMetadata, v.build_metadata)) return Err{error_};
    }
    if (pos_ != text_.size()) {
      // After the patch number only "-" or "+" may follow; after an identifier, only "." or "+".
      VersionPart at = !v.build_metadata.empty() ? VersionPart::BuildMetadata
                       : !v.pre_release.empty()  ? VersionPart::PreRelease
                                                 : VersionPart::Patch;
      // For example, "1.2.3x" fails as UnexpectedCharacter in the patch number at position 5, with
      // 'x'.
      return fail(VersionErrorKind::UnexpectedCharacter, at);
    }
    return v;
  }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end() const { return pos_ >= text_.size(); }

  Err<VersionError> fail(VersionErrorKind kind, VersionPart part) {
    // The character is kept only for UnexpectedCharacter; the other kinds store '\0'.
    error_ = VersionError{kind, part, pos_, kind == VersionErrorKind::UnexpectedCharacter ? peek() : '\0'};
    return Err{error_};
  }
  bool failed(VersionErrorKind kind, VersionPart part) {
    (void)fail(kind, part);
    return false;
  }

  bool dot(VersionPart next) {
    if (at_end()) return failed(VersionErrorKind::UnexpectedEnd, next);
    if (peek() != '.') return failed(VersionErrorKind::UnexpectedCharacter, next);
    ++pos_;
    return true;
  }

  bool number(VersionPart part, std::uint64_t& out) {
    if (at_end()) return failed(VersionErrorKind::UnexpectedEnd, part);
    if (!is_digit(peek())) return failed(VersionErrorKind::UnexpectedCharacter, part);
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (is_digit(peek())) {
      const std::uint64_t digit = static_cast<std::uint64_t>(peek() - '0');
      // Tests value*10 + digit > max without overflowing: after 1844674407370955161, digit 5
      // passes (the maximum) and digit 6 fails.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        // Overflow and leading-zero errors point at the number's first digit, not where reading
        // stopped.
        pos_ = start;
        return failed(VersionErrorKind::Overflow, part);
      }
      value = value * 10 + digit;
      ++pos_;
    }
    // Checked after the whole run is read, so "0" passes and "01" fails, at the position of the 0.
    if (text_[start] == '0' && pos_ - start > 1) {
      pos_ = start;
      return failed(VersionErrorKind::LeadingZero, part);
    }
    out = value;
    return true;
  }

  // Non-empty dot-separated identifiers of [0-9A-Za-z-]; in a pre-release, an all-digit
  // identifier is a number and takes no leading zero. Build metadata has no such rule.
  bool identifiers(VersionPart part, std::string& out) {
    const std::size_t start = pos_;
    // Each pass reads one identifier; a '.' after it continues, and anything else ends the loop,
    // leaving parse to check what follows.
    for (;;) {
      const std::size_t id_start = pos_;
      bool all_digits = true;
      while (is_identifier_char(peek())) {
        all_digits = all_digits && is_digit(peek());
        ++pos_;
      }
      // With no identifier characters here, the end or a following '.' or '+' means an empty
      // identifier ("1.2.3-", "1.2.3-a..b"); any other byte, as in "1.2.3-_", is unexpected.
      if (pos_ == id_start) {
        if (at_end()) return failed(VersionErrorKind::EmptyIdentifier, part);
        return failed(
            peek() == '.' || peek() == '+' ? VersionErrorKind::EmptyIdentifier : VersionErrorKind::UnexpectedCharacter,
            part);
      }
      // "1.2.3-01" fails here, while "1.2.3-0a" and "1.2.3+01" pass.
      if (part == VersionPart::PreRelease && all_digits && text_[id_start] == '0' && pos_ - id_start > 1) {
        pos_ = id_start;
        return failed(VersionErrorKind::LeadingZero, part);
      }
      if (peek() != '.') break;
      ++pos_;
    }
    // The stored text spans every identifier with its dots, e.g. "alpha.1".
    out.assign(text_.substr(start, pos_ - start));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  VersionError error_;
};

}  // namespace

std::string VersionError::message() const {
  const std::string at = " at position " + std::to_string(position);
  const std::string what = part_name(part);
  switch (kind) {
    case VersionErrorKind::Empty: return "empty string, expected a semantic version";
    case VersionErrorKind::UnexpectedEnd: return "unexpected end of input" + at + ", expected the " + what;
    case VersionErrorKind::UnexpectedCharacter: {
      const auto byte = static_cast<unsigned char>(character);
      char shown[16];
      // Printable ASCII is shown quoted and any other byte as hex, e.g. byte 0x00 for a NUL.
      std::snprintf(shown, sizeof shown, byte >= 0x20 && byte < 0x7f ? "'%c'" : "byte 0x%02x", byte);
      return "unexpected character " + std::string(shown) + at + ", while reading the " + what;
    }
    case VersionErrorKind::LeadingZero: return "invalid leading zero" + at + " in the " + what;
    // The bound written is the largest uint64_t, the same limit that number checks against.
    case VersionErrorKind::Overflow: return "the " + what + at + " exceeds 18446744073709551615";
    case VersionErrorKind::EmptyIdentifier: return "empty identifier" + at + " in the " + what;
  }
  return "invalid semantic version";
}

// A fresh parser for each call, so no state carries over between texts.
Result<SemanticVersion, VersionError> parse_semantic_version(std::string_view text) {
  return VersionParser(text).parse();
}

}  // namespace tallywren
