// The JSON reader that every outside text passes, against nlohmann's: a text it accepts is
// JSON, and JSON within the depth bound is accepted. nlohmann's reader ends its input at a
// NUL byte, so it is no judge of a text that holds one.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) {
    tallywren::JsonScan scan = tallywren::scan_json_text(text);
    if (scan.ok()) __builtin_trap();  // a NUL byte stands nowhere in a JSON text
    return 0;
  }
  const bool json_before = nlohmann::json::accept(text.begin(), text.end());
  tallywren::JsonScan scan = tallywren::scan_json_text(text);
  // Lone surrogate escapes are rewritten, so the text after the scan is what must be JSON.
  const bool json_after = nlohmann::json::accept(text.begin(), text.end());
  if (scan.ok() && !json_after) __builtin_trap();
  if (json_before && scan.fault == tallywren::JsonFault::Syntax) __builtin_trap();
  for (const tallywren::JsonMember& m : scan.members) {
    if (scan.fault == tallywren::JsonFault::Syntax) break;
    if (m.key.empty() || m.key.front() != '"') __builtin_trap();
    (void)tallywren::decode_json_string(m.key);
  }
  return 0;
}
