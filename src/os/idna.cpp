// Domain to ASCII through libidn2 (UTS #46, non-transitional), the same on every system.
#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "os/idna.h"

namespace tallywren::os {
namespace {

// libidn2's mapping table predates Unicode 15.1, which maps U+1E9E (capital sharp s) to
// U+00DF instead of "ss"; non-transitional processing then keeps the sharp s.
std::string map_capital_sharp_s(std::string_view domain) {
  constexpr std::string_view kCapital = "\xE1\xBA\x9E";
  constexpr std::string_view kSmall = "\xC3\x9F";
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    if (domain.substr(i, kCapital.size()) == kCapital) {
      out += kSmall;
      i += kCapital.size();
    } else {
      out += domain[i++];
    }
  }
  return out;
}

// The ASCII side of the STD3 rules: letters, digits, hyphens and the label dots. libidn2
// drops some of the others (an underscore) instead of refusing them.
bool std3_ascii(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  if (be_strict && !std3_ascii(domain)) return std::nullopt;
  const std::string input = map_capital_sharp_s(domain);  // also the terminated string libidn2 wants
  char* raw = nullptr;
  int flags = IDN2_NONTRANSITIONAL;
  if (be_strict) flags |= IDN2_USE_STD3_ASCII_RULES;
  const int rc = idn2_to_ascii_8z(input.c_str(), &raw, flags);
  std::unique_ptr<char, decltype(&idn2_free)> out(raw, &idn2_free);
  if (rc != IDN2_OK || !out) return std::nullopt;
  return std::string(out.get());
}

}  // namespace tallywren::os
