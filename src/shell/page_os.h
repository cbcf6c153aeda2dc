#pragma once
// The few values of the page scripts that differ between the systems we build for.
#include <string_view>

namespace twine {

struct PageOs {
  std::string_view os_name;         // as pages read it
  std::string_view path_separator;  // one character
  std::string_view path_delimiter;  // between entries of a path list
};

inline constexpr PageOs kLinuxPageOs{"linux", "/", ":"};
inline constexpr PageOs kWindowsPageOs{"windows", "\\", ";"};

#ifdef _WIN32
inline constexpr PageOs kPageOs = kWindowsPageOs;
#else
inline constexpr PageOs kPageOs = kLinuxPageOs;
#endif

}  // namespace twine
