#pragma once
// The backend of the system this build is for: the one place that picks it. CMake compiles
// one client_backend_<os>.cpp.
#include <memory>

#include "shell/backend.h"

namespace tallywren {

std::unique_ptr<twine::Backend> make_client_backend();

}  // namespace tallywren
