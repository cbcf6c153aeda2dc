/*
 * Parses URL text into a Url with the URL Standard's state machine and serializes it back.
 * parse_url cleans the input, then walks it one character at a time, with -1 marking the end. Each
 * state may rewind the pointer so that the next state rereads the same character; the loop ends
 * only once a state has taken the end without rewinding. A base URL supplies the scheme,
 * authority, path and query for relative input. The getters build their strings from the parsed
 * fields, and origin reparses a blob URL's path.
 */
#include "base/url/url.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url/host.h"
#include "base/url/percent_encoding.h"
#include "base/utf8.h"

namespace tallywren {
namespace {

// ---- Schemes and paths -------------------------------------------------------------------

const SpecialScheme* find_special_scheme(std::string_view scheme) {
  // A linear search of kSpecialSchemes by exact, case-sensitive name.
  for (const SpecialScheme& s : kSpecialSchemes)
    if (s.name == scheme) return &s;
  return nullptr;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* s = find_special_scheme(scheme);
  // Non-special schemes have no default port, so the port state's comparison with the parsed
  // number never matches for them.
  return s ? s->default_port : std::nullopt;
}

bool is_windows_drive_letter(std::string_view s) {
  // Both "C:" and "C|" qualify; only the first is normalized.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  // The letter pair must end the text or be followed by a separator: "c:/x" and "c:" qualify, but
  // "c:x" does not.
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

void shorten_path(Url& url) {
  // A file URL's lone normalized drive letter is never removed, so ".." cannot climb above "C:".
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_c0_or_space(char ch) { return static_cast<unsigned char>(ch) <= 0x20; }

// Strips leading and trailing bytes up to 0x20 and drops every tab, newline and carriage return
// inside, so a tab in the middle of a scheme simply vanishes.
std::string clean_input(std::string_view raw) {
  std::size_t b = 0, e = raw.size();
  while (b < e && is_c0_or_space(raw[b])) ++b;
  while (e > b && is_c0_or_space(raw[e - 1])) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out.push_back(raw[i]);
  return utf8::scrub(out);
}

}  // namespace

// Dot segments also match case-insensitively in encoded form, so "%2E" counts as "." and ".%2e"
// counts as "..".
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_equals_ignoring_case(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_equals_ignoring_case(s, ".%2e") || ascii_equals_ignoring_case(s, "%2e.") ||
         ascii_equals_ignoring_case(s, "%2e%2e");
}

// ---- The parser --------------------------------------------------------------------------

Result<Url, UrlError> parse_url(std::string_view raw, const Url* base) {
  const std::string input = clean_input(raw);
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  // Every failure returns a UrlError with a short message and discards the partial URL.
  auto fail = [](const char* message) { return Err(UrlError{message}); };
  // Setting the query to an empty string, rather than leaving it unset, is what makes href print a
  // bare "?".
  auto begin_query = [&] {
    url.query = "";
    state = State::query;
  };
  auto begin_fragment = [&] {
    url.fragment = "";
    state = State::fragment;
  };
  auto take_authority = [&](const Url& from) {
    url.username = from.username;
    url.password = from.password;
    url.host = from.host;
    url.port = from.port;
  };
  // Parses the buffer into the URL's host; false when it is no valid host.
  auto take_host = [&](bool localhost_is_empty) {
    auto host = parse_host(buffer, !url.is_special());
    if (!host) return false;
    // Only the file_host state asks for this, turning "localhost" into the empty host.
    if (localhost_is_empty && *host == "localhost") host->clear();
    url.host = std::move(*host);
    buffer.clear();
    return true;
  };

  // The loop visits one position past the end, where c is -1. A state that decrements the pointer
  // there has it incremented back to size, so the next state sees the end again.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c = pointer < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)]) : -1;
    const bool eof = c == -1;
    auto from_pointer = [&] { return std::string_view(input).substr(static_cast<std::size_t>(pointer)); };
    auto remaining = [&]() -> std::string_view {
      const auto next = static_cast<std::size_t>(pointer + 1);
      return next <= input.size() ? std::string_view(input).substr(next) : std::string_view();
    };
    const bool special = url.is_special();
    // Ends the authority, host and port states.
    const bool authority_end = eof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          // Decrementing before the loop's increment makes the next state reread this character;
          // the same pattern recurs below.
          --pointer;
        }
        break;

      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::file;
          } else if (url.is_special() && base && base->scheme == url.scheme) {
            state = State::special_relative_or_authority;
          } else if (url.is_special()) {
            state = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state = State::path_or_authority;
            ++pointer;
          } else {
            url.has_opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          // This is not a scheme after all, so parsing restarts from the first character, since
          // the increment makes the pointer 0.
          pointer = -1;
        }
        break;

      case State::no_scheme:
        // Input without a scheme needs a base, and a base with an opaque path accepts only a
        // fragment.
        if (!base || (base->has_opaque_path && c != '#')) return fail("missing scheme");
        if (base->has_opaque_path) {
          url.scheme = base->scheme;
          url.has_opaque_path = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          begin_fragment();
        } else {
          state = base->scheme == "file" ? State::file : State::relative;
          --pointer;
        }
        break;

      case State::special_relative_or_authority:
        // Two slashes start a new authority; anything else is relative to the base.
        if (c == '/' && remaining().starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = State::relative;
          --pointer;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::relative:
        url.scheme = base->scheme;
        if (c == '/' || (url.is_special() && c == '\\')) {
          state = State::relative_slash;
        } else {
          // Anything but a slash keeps the base's authority and path. A query or fragment replaces
          // only that part, other text replaces the last path segment, and at the end of input the
          // result is the base without its fragment.
          take_authority(*base);
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (!eof) {
            url.query.reset();
            shorten_path(url);
            state = State::path;
            --pointer;
          }
        }
        break;

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          take_authority(*base);
          state = State::path;
          --pointer;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      case State::authority:
        if (c == '@') {
          // A second "@" means the earlier one belonged to the userinfo, so it is put back as
          // "%40": "a@b@c" gives username "a%40b" and host "c".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // Only the first ":" splits the username from the password; later ones are encoded
            // into the password.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, static_cast<unsigned char>(ch),
                           EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (authority_end) {
          if (at_sign_seen && buffer.empty()) return fail("missing host");
          // Rewinds to the first character after the last "@" (or to the start of the authority),
          // because the buffer holds exactly that text, and the host state rereads it.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("missing host");
          if (!take_host(false)) return fail("invalid host");
          state = State::port;
        } else if (authority_end) {
          --pointer;
          // Only special URLs need a host; a non-special one may end up with the empty opaque
          // host.
          if (special && buffer.empty()) return fail("missing host");
          if (!take_host(false)) return fail("invalid host");
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (authority_end) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              // Checking after each digit keeps the 32-bit value from overflowing: "65536" fails
              // on its last digit.
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return fail("invalid port");
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::path_start;
          --pointer;
        } else {
          return fail("invalid port");
        }
        break;

      case State::file:
        url.scheme = "file";
        // File URLs start with the empty host, which the base's host may replace below.
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (!eof) {
            url.query.reset();
            // Input that begins with a drive letter discards the base path; other text replaces
            // the base's last segment.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::path;
            --pointer;
          }
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: the path state takes it as the first segment.
            state = State::path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::path_start;
          } else {
            if (!take_host(true)) return fail("invalid host");
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        // Special URLs always enter the path state, and one leading slash or backslash is consumed
        // here; a non-special URL at the end of input keeps an empty path.
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (!eof) {
          state = State::path;
          if (c != '/') --pointer;
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special && c == '\\');
        if (eof || slash || c == '?' || c == '#') {
          // A ".." or "." not followed by a slash still leaves an empty last segment, so "/a/b/.."
          // gives the pathname "/a/".
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            // Only the first segment of a file URL has "|" normalized to ":", turning "C|" into
            // "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          }
        } else {
          percent_encode(buffer, static_cast<unsigned char>(c), EncodeSet::path);
        }
        break;
      }

      case State::opaque_path:
        if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that the path keeps it.
          const auto rest = remaining();
          if (rest.starts_with('?') || rest.starts_with('#')) {
            url.opaque_path += "%20";
          } else {
            url.opaque_path.push_back(' ');
          }
        } else if (!eof) {
          percent_encode(url.opaque_path, static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        // The query is collected raw and encoded once it is complete; special schemes also encode
        // "'".
        if (c == '#' || eof) {
          const EncodeSet set = special ? EncodeSet::special_query : EncodeSet::query;
          for (char ch : buffer) percent_encode(*url.query, static_cast<unsigned char>(ch), set);
          buffer.clear();
          if (c == '#') {
            begin_fragment();
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::fragment:
        if (!eof) percent_encode(*url.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
        break;
    }
    if (pointer >= size) break;
  }
  return url;
}

// ---- Serializer and getters --------------------------------------------------------------

bool Url::is_special() const { return find_special_scheme(scheme) != nullptr; }

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::host_and_port() const {
  if (!host) return "";
  // The port appears only when present, and the parser leaves it unset for a scheme's default
  // port.
  return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::pathname() const {
  // An opaque path is returned as stored; a list path gets "/" before each segment, so an empty
  // list gives "".
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// An empty query or fragment yields nothing here, although href still prints the bare "?" or "#".
std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // Userinfo is printed only when nonempty, with ":" only when a password is present.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out.push_back('@');
    }
    out += host_and_port();
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    // Keeps "//" at the start of the path from reading back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  // A blob URL takes the origin of the URL in its path, but only for http or https; anything else
  // is opaque and serialized as "null".
  if (scheme == "blob") {
    auto inner = parse_url(pathname());
    if (inner.ok() && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // File URLs and non-special schemes have the opaque origin "null".
  if (is_special() && scheme != "file") return scheme + "://" + host_and_port();
  return "null";
}

}  // namespace tallywren
