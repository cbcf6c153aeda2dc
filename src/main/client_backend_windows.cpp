/*
 * Picks the Win32 backend for Windows builds of the client.
 */
#include "main/client_backend.h"

#include "backends/win32/backend_win32.h"

namespace tallywren {

std::unique_ptr<twine::Backend> make_client_backend() { return twine::make_win32_backend(); }

}  // namespace tallywren
