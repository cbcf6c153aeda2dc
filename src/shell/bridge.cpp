/*
 * Encodes bytes as Z85 text, makes a fresh call key from 16 random bytes, and fills the bridge
 * script template with that key and the values it needs. The message-processing function goes in
 * as raw script, while the OS name, the channel fetch command and the key go in as script
 * literals.
 */
#include "shell/bridge.h"

#include <array>
#include <cassert>

#include "os/os.h"
#include "shell/js_sources.h"
#include "shell/script_literal.h"

namespace twine {

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  assert(bytes.size() % 4 == 0);
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  // Each pass reads four bytes as one big-endian 32-bit value. For 16 bytes that is four groups
  // and 20 characters.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                      (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char block[5];
    // Base-85 digits are filled from the right, so the most significant digit comes first.
    for (int d = 4; d >= 0; --d) {
      block[d] = kZ85Alphabet[v % 85];
      v /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

std::string make_call_key() {
  std::array<std::uint8_t, 16> bytes{};
  tallywren::os::random_bytes(bytes);
  return z85_encode(bytes);
}

std::string render_bridge_script(std::string call_key, const tallywren::os::OsProfile& os) {
  std::string script(js::bridge);
  // This placeholder takes script code as it stands; the three below go through script_literal, so
  // they become quoted literals.
  script = replace_all(std::move(script), "__RAW_process_ipc_message_fn__", js::process_ipc_message);
  script = replace_all(std::move(script), "__TEMPLATE_os_name__", script_literal(os.name));
  script =
      replace_all(std::move(script), "__TEMPLATE_fetch_channel_data_command__", script_literal(kChannelFetchCommand));
  return replace_all(std::move(script), "__TEMPLATE_invoke_key__", script_literal(call_key));
}

std::string render_bridge_script(std::string call_key) {
  // Uses the running system's profile for the OS name.
  return render_bridge_script(std::move(call_key), tallywren::os::profile());
}

}  // namespace twine
