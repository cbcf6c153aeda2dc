#pragma once
// The process's command-line arguments, kept by the shell as state for pages.
#include <string>
#include <string_view>
#include <vector>

#include "os/command_line.h"

namespace twine {

// Splits a Windows command line into its arguments. The program name ends at the first space
// or tab outside double quotes (quotes toggle, backslashes are literal); later arguments follow
// the usual rules for backslashes and quotes. An empty line gives the executable's path alone.
std::vector<std::u16string> parse_windows_command_line(std::u16string_view line, std::u16string exe_path);

// The process's arguments, in order and unchanged, as the system's own strings.
std::vector<tallywren::os::OsString> collect_command_line();

}  // namespace twine
