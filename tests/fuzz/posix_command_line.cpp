// The POSIX command line: the argument vector (NUL-separated in the input) comes back from
// the shell's state unchanged, in order.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  tallywren::os::remember_process_arguments(static_cast<int>(args.size()), argv.data());
  if (twine::collect_command_line() != args) __builtin_trap();
  return 0;
}
