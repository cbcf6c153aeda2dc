#include "base/url/url_pattern_canonical.h"

#include <algorithm>
#include <vector>

#include "base/url/percent_encoding.h"
#include "base/url/url.h"
#include "base/utf8.h"

namespace tallywren::url_pattern {

Result<std::string, UrlPatternError> canonical_protocol(const Text& v) {
  std::string s = utf8::encode(v);
  if (s.empty()) return s;
  bool ok = is_ascii_alpha(s[0]) && std::all_of(s.begin(), s.end(), [](char c) {
              return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
            });
  if (!ok) return fail("invalid protocol text in URL pattern: \"" + s + "\"");
  return ascii_lowercase(s);
}

Result<std::string, UrlPatternError> canonical_userinfo(const Text& v) {
  return percent_encode(utf8::encode(v), EncodeSet::userinfo);
}

// The host parser of an https address, as the standard runs it with its host-name
// override. Characters that would end the host early there or here are refused.
Result<std::string, UrlPatternError> canonical_hostname(const Text& v) {
  std::string s = utf8::encode(v);
  if (s.empty()) return s;
  if (s.find_first_of("/?#\\@:[]") != std::string::npos)
    return fail("invalid host name text in URL pattern: \"" + s + "\"");
  auto parsed = parse_url("https://" + s + "/");
  if (!parsed || !parsed->host) return fail("invalid host name text in URL pattern: \"" + s + "\"");
  return *parsed->host;
}

Result<std::string, UrlPatternError> canonical_ipv6_hostname(const Text& v) {
  std::string out;
  for (char32_t c : v) {
    if (!is_ascii_hex_digit(c) && c != U'[' && c != U']' && c != U':')
      return fail("invalid IPv6 host text in URL pattern");
    out += ascii_lower(static_cast<char>(c));
  }
  return out;
}

Result<std::string, UrlPatternError> canonical_port(const Text& v) {
  if (v.empty()) return std::string();
  if (!std::all_of(v.begin(), v.end(), is_ascii_digit<char32_t>)) return fail("invalid port text in URL pattern");
  unsigned long value = 0;
  for (char32_t c : v) {
    value = value * 10 + (c - U'0');
    if (value > 65535) return fail("port out of range in URL pattern");
  }
  // The standard canonicalises a port against an https address, which would silently
  // turn 443 into "no port" for every other protocol.
  if (value == 443) return fail("port 443 is supported only in https and wss patterns");
  return std::to_string(value);
}

// The path of a special-scheme address, without the parser's own leading slash.
Result<std::string, UrlPatternError> canonical_pathname(const Text& v) {
  if (v.empty()) return std::string();
  const bool leading_slash = v[0] == U'/';
  const std::string input = (leading_slash ? "" : "/-") + utf8::encode(v);
  std::vector<std::string> path;
  std::string buffer;
  for (std::size_t i = 1; i <= input.size(); ++i) {
    const bool eof = i == input.size();
    const char c = eof ? '\0' : input[i];
    if (eof || c == '/' || c == '\\') {
      const bool slash = !eof;
      if (is_double_dot_segment(buffer)) {
        if (!path.empty()) path.pop_back();
        if (!slash) path.emplace_back();
      } else if (is_single_dot_segment(buffer)) {
        if (!slash) path.emplace_back();
      } else {
        path.push_back(buffer);
      }
      buffer.clear();
    } else {
      buffer += percent_encode(std::string_view(&input[i], 1), EncodeSet::path);
    }
  }
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  if (!leading_slash) out = out.size() < 2 ? std::string() : out.substr(2);
  return out;
}

Result<std::string, UrlPatternError> canonical_opaque_pathname(const Text& v) {
  // Where the parser's treatment of these in an opaque path is uncertain, refuse them.
  if (std::any_of(v.begin(), v.end(), [](char32_t c) { return c == U'?' || c == U'#' || c == U' '; }))
    return fail("'?', '#' and spaces are not supported in the path of a non-special URL pattern");
  return percent_encode(utf8::encode(v), EncodeSet::c0_control);
}

Result<std::string, UrlPatternError> canonical_search(const Text& v) {
  return percent_encode(utf8::encode(v), EncodeSet::special_query);
}

Result<std::string, UrlPatternError> canonical_hash(const Text& v) {
  return percent_encode(utf8::encode(v), EncodeSet::fragment);
}

}  // namespace tallywren::url_pattern
