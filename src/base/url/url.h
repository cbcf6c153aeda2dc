#pragma once
// Our own implementation of the WHATWG URL Standard's basic URL parser and serializer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallywren {

// The special schemes and their default ports ("file" has none).
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};
inline constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {
    {{"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

struct UrlError {
  std::string message;  // e.g. "invalid host", "missing scheme"
};

// A parsed URL record. Getters return the URL API's component forms.
struct Url {
  std::string scheme;  // without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialized host (IPv6 in brackets), absent = null host
  std::optional<std::uint16_t> port;  // absent = null (default ports are never stored)
  bool has_opaque_path = false;
  std::string opaque_path;              // when has_opaque_path
  std::vector<std::string> path;        // otherwise: the segments
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;      // the serializer
  std::string protocol() const;  // scheme + ":"
  std::string hostname() const;  // host or ""
  std::string host_and_port() const;
  std::string port_text() const;  // "" when null
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query (empty query gives "")
  std::string hash() const;    // "" or "#" + fragment (empty fragment gives "")
  std::string origin() const;  // ASCII serialization; "null" for opaque origins
  bool is_special() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }
};

// Path segments that the parser reads as "." and "..", percent-encoded dots included.
bool is_single_dot_segment(std::string_view segment);
bool is_double_dot_segment(std::string_view segment);

// Parses `input`, against `base` when given.
Result<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace tallywren
