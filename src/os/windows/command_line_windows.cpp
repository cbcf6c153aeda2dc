// The process's command line, as the system keeps it: one UTF-16 text.
#include <windows.h>

#include <string>

#include "os/command_line.h"
#include "os/windows/win32.h"

namespace tallywren::os {
namespace {

std::u16string as_u16(const wchar_t* text, std::size_t length) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace

void remember_process_arguments(int, char**) {
  // The arguments main receives are the C library's conversion; the system's own text is read instead.
}

NativeCommandLine native_command_line() {
  const wchar_t* line = GetCommandLineW();
  std::u16string text = line ? as_u16(line, wcslen(line)) : std::u16string();
  const std::wstring exe = win::module_path();
  return NativeCommandLine{std::nullopt, std::move(text), as_u16(exe.data(), exe.size())};
}

}  // namespace tallywren::os
