#pragma once
// URL patterns in the constructor-string form of the URL Pattern standard
// ("https://*.example.com/app/:page"), matched per component against an address.
//
// Supported: literal text (with `\` escapes), `*` wildcards, `:name` segments and `{...}`
// groups without a modifier. Everything else (regular-expression groups, the `?`, `+` and
// `*` modifiers, non-ASCII group names, text whose canonical form we do not derive) is a
// compile error, so a pattern never matches more or less than the standard says it does.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/url/url.h"
#include "core/result.h"

namespace tallywren {

struct UrlPatternError {
  std::string message;
};

enum class UrlComponent : std::size_t { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
inline constexpr std::size_t kUrlComponentCount = 8;
inline constexpr std::array<std::string_view, kUrlComponentCount> kUrlComponentNames = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

// An address in the forms a pattern matches: the protocol without ":", the search
// without "?", the hash without "#", absent parts as empty texts.
struct UrlComponents {
  std::array<std::string, kUrlComponentCount> values;

  static UrlComponents of(const Url& address);
  const std::string& operator[](UrlComponent c) const { return values[static_cast<std::size_t>(c)]; }
  std::string& operator[](UrlComponent c) { return values[static_cast<std::size_t>(c)]; }
};

struct UrlPatternMatch {
  struct Component {
    std::string input;
    std::vector<std::pair<std::string, std::string>> groups;  // name (or "0", "1", ...) and value
  };
  std::array<Component, kUrlComponentCount> components;
};

class UrlPattern {
 public:
  static Result<UrlPattern, UrlPatternError> compile(std::string_view pattern);

  bool test(const Url& address) const { return test(UrlComponents::of(address)); }
  bool test(const UrlComponents& address) const;
  std::optional<UrlPatternMatch> exec(const UrlComponents& address) const;

  // The component's pattern in the standard's normalised form ("*" when the text left it out).
  const std::string& component_pattern(UrlComponent c) const {
    return components_[static_cast<std::size_t>(c)].pattern;
  }

  struct Element {
    enum class Kind { Text, Segment, Any } kind;
    std::string text;  // Text: the canonical literal; Segment/Any: the group's name
  };
  struct Component {
    std::vector<Element> elements;
    std::optional<char> delimiter;  // a segment stops before it
    std::string pattern;
  };

 private:
  std::array<Component, kUrlComponentCount> components_;
};

}  // namespace tallywren
