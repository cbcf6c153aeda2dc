#pragma once
// The one check every JSON text from outside passes before anything reads it: strict RFC 8259
// over the whole length (UTF-8, no NUL, nothing after the value), iterative, with the
// nesting depth bounded. It also hands out the top-level members of an object as byte
// spans, so that a caller can read one field without building the rest.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallywren {

// Deeper than the front end ever sends, shallow enough for any recursive reader later on.
inline constexpr std::size_t kJsonMaxDepth = 128;

enum class JsonFault {
  None,
  Syntax,   // not one JSON text
  TooDeep,  // a JSON text, nested more than the bound allows
};

// One top-level member: its key and its value as JSON texts, spans of the scanned text.
struct JsonMember {
  std::string_view key;
  std::string_view value;
};

struct JsonScan {
  JsonFault fault = JsonFault::None;
  std::string message;             // why, when there is a fault
  char top = 0;                    // first byte of the top-level value ('{' for an object)
  std::vector<JsonMember> members;  // of a top-level object, in order; complete unless Syntax

  bool ok() const { return fault == JsonFault::None; }
  // The value of the last member whose key reads `name` (as JSON.parse keeps the last).
  const JsonMember* member(std::string_view name) const;
};

// Scans `text` by its length. A lone surrogate escape is rewritten in place to "\ufffd",
// which has the same length, so every span and offset stays valid. Past the depth bound
// the scan goes on (on the heap, one byte per level) so that the members are still found.
JsonScan scan_json_text(std::string& text, std::size_t max_depth = kJsonMaxDepth);

// The text of a JSON string token that scan_json_text accepted, quotes included.
std::string decode_json_string(std::string_view token);

}  // namespace tallywren
