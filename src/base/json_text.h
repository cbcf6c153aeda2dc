#pragma once
// The one check every JSON text from outside passes before anything reads it: strict RFC 8259
// over the whole length (UTF-8, no NUL, nothing after the value), iterative, with the
// nesting depth bounded. It also hands out the top-level members of an object as byte
// spans, so that a caller can read one field without building the rest.
#include <cstddef>
#include <span>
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
  std::string message;              // why, when there is a fault
  char top = 0;                     // first byte of the top-level value ('{' for an object)
  std::vector<JsonMember> members;  // of a top-level object, in order; complete unless Syntax
  bool lone_surrogates = false;     // at least one lone surrogate escape was seen

  bool ok() const { return fault == JsonFault::None; }
  // The value of the last member whose key reads `name` (as JSON.parse keeps the last).
  const JsonMember* member(std::string_view name) const;
};

// Scans `text` by its length and never writes to it; the spans point into it. Past the depth
// bound the scan goes on (on the heap, one bit per level) so that the members are still
// found. A number is taken as text, whatever its range: a reader that needs a double checks
// the range itself. With `wanted` names, only the last member of each is kept, so that what
// the scan holds is bounded whatever the text.
JsonScan scan_json_view(std::string_view text, std::size_t max_depth = kJsonMaxDepth,
                        std::span<const std::string_view> wanted = {});

// Rewrites every lone surrogate escape in the strings of a JSON text, or of a complete value
// cut from one, to "\ufffd": the same length, so every span and offset stays valid.
void replace_lone_surrogates(std::string& json);

// scan_json_view, then lone surrogate escapes rewritten in place when there are any.
JsonScan scan_json_text(std::string& text, std::size_t max_depth = kJsonMaxDepth);

// The text of a JSON string token that the scan accepted, quotes included. With a bound, no
// more than `max_bytes` bytes are written and no UTF-8 sequence is cut, whatever the token's
// length, and the work is bounded likewise.
std::string decode_json_string(std::string_view token, std::size_t max_bytes = std::string::npos);

}  // namespace tallywren
