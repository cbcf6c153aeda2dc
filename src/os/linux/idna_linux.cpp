// Domain to ASCII through libidn2 (UTS #46, non-transitional).
#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "os/idna.h"

namespace tallywren::os {

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const std::string input(domain);  // libidn2 wants a terminated string
  char* raw = nullptr;
  int flags = IDN2_NONTRANSITIONAL;
  if (be_strict) flags |= IDN2_USE_STD3_ASCII_RULES;
  const int rc = idn2_to_ascii_8z(input.c_str(), &raw, flags);
  std::unique_ptr<char, decltype(&idn2_free)> out(raw, &idn2_free);
  if (rc != IDN2_OK || !out) return std::nullopt;
  return std::string(out.get());
}

}  // namespace tallywren::os
