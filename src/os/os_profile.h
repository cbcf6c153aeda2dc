#pragma once
// What differs between the systems we build for, as the portable code sees it: one record
// per system, and this build's one. Plain data; nothing here names an OS symbol.
#include <string_view>

namespace tallywren::os {

// How the system's web engine addresses the shell's own pages and custom schemes.
enum class LocalPageStyle {
  OwnScheme,      // the shell's pages at "twine://localhost", a custom scheme s at "s://localhost"
  HttpSubdomain,  // "http://twine.localhost" ("https" for an https page), s at "http(s)://s.localhost"
};

struct OsProfile {
  std::string_view name;               // the OS name as pages read it
  std::string_view path_separator;     // one character
  std::string_view path_delimiter;     // between entries of a path list
  std::string_view folder_separators;  // every character that ends a folder name in a path
  // Names the engine runtime's folder in the packaging's fixed-runtime mode.
  std::string_view fixed_runtime_variable;
  LocalPageStyle local_pages = LocalPageStyle::OwnScheme;
};

inline constexpr OsProfile kLinuxProfile{
    .name = "linux",
    .path_separator = "/",
    .path_delimiter = ":",
    .folder_separators = "/",
    .fixed_runtime_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    .local_pages = LocalPageStyle::OwnScheme,
};
inline constexpr OsProfile kWindowsProfile{
    .name = "windows",
    .path_separator = "\\",
    .path_delimiter = ";",
    .folder_separators = "\\/",
    .fixed_runtime_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
    .local_pages = LocalPageStyle::HttpSubdomain,
};

// The profile of the system this build runs on (defined under os/<os>/).
const OsProfile& profile();

}  // namespace tallywren::os
