// The process's command line, as the system keeps it: one UTF-16 text.
#include <windows.h>

#include <string>

#include "platform/command_line.h"

namespace tallywren::os {
namespace {

std::u16string as_u16(const wchar_t* text, std::size_t length) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

std::u16string executable_path() {
  std::wstring buf(MAX_PATH, L'\0');
  // A path that fills the buffer has been cut to fit: try again with more room.
  while (buf.size() <= 32768) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return as_u16(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
  return {};
}

}  // namespace

void remember_process_arguments(int, char**) {
  // The arguments main receives are the C library's conversion; the system's own text is read instead.
}

NativeCommandLine native_command_line() {
  const wchar_t* line = GetCommandLineW();
  std::u16string text = line ? as_u16(line, wcslen(line)) : std::u16string();
  return NativeCommandLine{std::nullopt, std::move(text), executable_path()};
}

}  // namespace tallywren::os
