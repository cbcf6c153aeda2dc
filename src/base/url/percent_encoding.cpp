/*
 * Implements the percent-encoding helpers. in_encode_set decides membership for each set, and
 * percent_encode appends a byte either raw or as an uppercase "%XX" escape. Both decoders share
 * escaped_byte to recognise an escape.
 */
#include "base/url/percent_encoding.h"

#include <cstddef>

namespace tallywren {

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  ascii_lowercase_in_place(out);
  return out;
}

bool ascii_equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool in_encode_set(unsigned char c, EncodeSet set) {
  // This base is shared by every set: bytes up to 0x1F and from 0x7F up are always encoded, so a
  // space is outside c0_control while 0x7F is inside it.
  if (c <= 0x1F || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control: return false;
    case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query: return in_encode_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_encode_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      // The range '[' to '^' covers '[', backslash, ']' and '^'.
      return in_encode_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void percent_encode(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  // The high nibble comes first: byte 0xE9 becomes "%E9".
  out.push_back(kUpperHexDigits[c >> 4]);
  out.push_back(kUpperHexDigits[c & 0xF]);
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) percent_encode(out, static_cast<unsigned char>(ch), set);
  return out;
}

namespace {

// The byte of the escape at `at` ("%XX"), or -1 when there is none.
int escaped_byte(std::string_view text, std::size_t at) {
  // text[at] must exist. The escape counts only if two more bytes follow, so a "%4" at the end is
  // not an escape.
  if (text[at] != '%' || at + 2 >= text.size()) return -1;
  const int hi = hex_digit_value(text[at + 1]);
  const int lo = hex_digit_value(text[at + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int byte = escaped_byte(text, i);
    if (byte < 0) {
      out.push_back(text[i]);
    } else {
      out.push_back(static_cast<char>(byte));
      // Together with the loop's increment, this skips both hex digits: "a%41b" decodes to "aAb",
      // while "%zz" stays as it is.
      i += 2;
    }
  }
  return out;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    const int byte = escaped_byte(text, i);
    // Unlike percent_decode, a lone or malformed "%" fails the whole decode.
    if (byte < 0) return std::nullopt;
    out.push_back(static_cast<char>(byte));
    i += 2;
  }
  return out;
}

}  // namespace tallywren
