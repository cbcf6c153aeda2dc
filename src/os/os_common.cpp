/*
 * Gives SystemError its debug text and prebuilds the stack-overflow line that each OS layer's
 * fault handler later writes unchanged.
 */
#include "os/os_common.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "os/os.h"

namespace tallywren::os {

std::string SystemError::debug() const {
  return "SystemError { code: " + std::to_string(code) + ", kind: " + kind + ", text: \"" + text + "\" }";
}

std::size_t format_overflow_line(std::string_view name, std::uint64_t id, char* buf, std::size_t size) {
  if (size == 0) return 0;
  std::string shown = name.empty() ? std::string("<unknown>") : std::string(name);
  int n = std::snprintf(buf, size, "thread '%s' (%llu) has overflowed its stack\n", shown.c_str(),
                        static_cast<unsigned long long>(id));
  // snprintf reports the uncut length, so it is capped at size - 1: 200 wanted into 160 bytes
  // gives 159; a negative result gives 0.
  return n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), size - 1) : 0;
}

}  // namespace tallywren::os
