#pragma once
// Percent-encoding and the ASCII character helpers of the URL code: the one home of hex
// digits, percent-decoding and locale-independent ASCII case folding.
#include <optional>
#include <string>
#include <string_view>

namespace tallywren {

// For bytes, code points and the parser's int characters (-1 at the end) alike.
template <class C>
constexpr bool is_ascii_alpha(C c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
template <class C>
constexpr bool is_ascii_digit(C c) {
  return c >= '0' && c <= '9';
}
template <class C>
constexpr bool is_ascii_hex_digit(C c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hex digit; -1 for any other character.
constexpr int hex_digit_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// ASCII case folding whatever the C library's locale: other bytes stay as they are.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lowercase(std::string_view text);
inline void ascii_lowercase_in_place(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
}
bool ascii_equals_ignoring_case(std::string_view a, std::string_view b);

// The URL Standard's percent-encode sets, each a superset of the one before it (userinfo
// takes in path, path takes in query). Every set holds the C0 controls and bytes above 0x7E.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(unsigned char c, EncodeSet set);
// Appends `c`, as "%XX" when the set holds it.
void percent_encode(std::string& out, unsigned char c, EncodeSet set);
std::string percent_encode(std::string_view bytes, EncodeSet set);

// Every "%" with two hex digits becomes its byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);
// The same, but nothing at all when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace tallywren
