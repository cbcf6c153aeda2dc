#include "shell/bridge.h"

namespace twine {

std::string make_call_key() { return std::string(20, '0'); }

std::string render_bridge_script(std::string) { return {}; }

}  // namespace twine
