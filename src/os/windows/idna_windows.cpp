// Domain to ASCII through the system's IdnToAscii.
#include <windows.h>

#include <string>

#include "os/idna.h"
#include "os/windows/win32.h"

namespace tallywren::os {

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const std::wstring input = win::to_wide(domain);
  // An empty domain, or one whose UTF-8 conversion yields nothing, has no ASCII form here.
  if (input.empty()) return std::nullopt;
  // Strict mode adds the STD3 rules, which refuse label characters other than letters, digits and
  // hyphen.
  const DWORD flags = be_strict ? IDN_USE_STD3_ASCII_RULES : 0;
  const int in = static_cast<int>(input.size());
  // The first call, with no buffer, only asks how many UTF-16 units the result needs.
  int n = IdnToAscii(flags, input.data(), in, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  n = IdnToAscii(flags, input.data(), in, out.data(), n);
  if (n <= 0) return std::nullopt;
  // The second call's count is the one kept before the text goes back to UTF-8.
  out.resize(static_cast<std::size_t>(n));
  return win::to_utf8(out);
}

}  // namespace tallywren::os
