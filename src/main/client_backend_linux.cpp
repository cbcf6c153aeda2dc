/*
 * Picks the GTK WebKit backend for Linux builds of the client.
 */
#include "main/client_backend.h"

#include "backends/gtk_webkit/backend_gtk_webkit.h"

namespace tallywren {

std::unique_ptr<twine::Backend> make_client_backend() { return twine::make_gtk_webkit_backend(); }

}  // namespace tallywren
