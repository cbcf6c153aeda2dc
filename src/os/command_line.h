#pragma once
// The process's command line as the system hands it over.
#include <optional>
#include <string>
#include <vector>

namespace tallywren::os {

// One argument as the system gives it: UTF-16 code units on Windows, bytes elsewhere.
#if defined(_WIN32)
using OsString = std::u16string;
#else
using OsString = std::string;
#endif

// Either a list the system has already split (the argument vector of POSIX systems), or one
// text that the program splits itself (Windows), with the running executable's path.
struct NativeCommandLine {
  std::optional<std::vector<OsString>> arguments;
  std::u16string text;
  std::u16string executable_path;  // empty when it cannot be found
};

// Keeps the argument vector that the entry received (where the system passes it only there).
void remember_process_arguments(int argc, char** argv);

NativeCommandLine native_command_line();

}  // namespace tallywren::os
