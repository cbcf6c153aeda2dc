#pragma once
// The per-run call key and the page bridge script that carries it.
#include <string>

namespace twine {

// 16 random bytes in Z85: 20 characters, held only in memory.
std::string make_call_key();

// The bridge template with its four placeholders filled, in their fixed order.
std::string render_bridge_script(std::string call_key);

}  // namespace twine
