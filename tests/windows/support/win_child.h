#pragma once
// Runs a program as a child process from an exact command line, as the system passes it on.
#include <functional>
#include <string>

namespace twtest {

struct WinChild {
  bool finished = false;  // false: killed after the time-out
  unsigned long exit_code = 0;
  std::string out;  // CR LF line ends turned into LF
  std::string err;
};

// `command_line` is handed to CreateProcessW unchanged. With `with_stderr` false the child
// starts without a standard error handle, as a windowed program normally does.
// `while_running` is called with the child's process id once it has started.
WinChild run_win_child(const std::wstring& program, const std::wstring& command_line, bool with_stderr = true,
                       unsigned timeout_ms = 60000,
                       const std::function<void(unsigned long pid)>& while_running = nullptr);

// A program next to the running test executable.
std::wstring sibling_program(const std::wstring& file_name);

}  // namespace twtest
