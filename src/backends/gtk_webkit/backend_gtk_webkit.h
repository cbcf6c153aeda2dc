#pragma once
// The shell's backend on GTK 3 with WebKitGTK 4.1.
#include <memory>

#include "shell/backend.h"

namespace twine {

std::unique_ptr<Backend> make_gtk_webkit_backend();

}  // namespace twine
