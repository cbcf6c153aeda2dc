// The Windows command-line splitter (portable code; the Win32 file only reads the text).
// Input: UTF-16 code units, little-endian.
#include <cstdint>
#include <string>

#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string line;
  for (std::size_t i = 0; i + 1 < size; i += 2) line.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  auto args = twine::parse_windows_command_line(line, u"C:\\Program Files\\Tallywren\\tallywren-desktop.exe");
  if (args.empty()) __builtin_trap();
  std::size_t total = 0;
  for (const auto& a : args) total += a.size();
  if (total > line.size() + 64) __builtin_trap();  // no argument text appears from nowhere
  return 0;
}
