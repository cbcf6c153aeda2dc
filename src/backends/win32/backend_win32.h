#pragma once
// The shell's backend on Win32.
#include <memory>

#include "shell/backend.h"

namespace twine {

std::unique_ptr<Backend> make_win32_backend();

}  // namespace twine
