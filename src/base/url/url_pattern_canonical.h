#pragma once
// The second stage of URL patterns: the canonical form of a component's literal text, as the
// URL parser would write it in that component. Text we cannot canonicalise is refused.
#include <functional>
#include <string>

#include "base/url/url_pattern_tokenizer.h"
#include "core/result.h"

namespace tallywren::url_pattern {

using Encoder = std::function<Result<std::string, UrlPatternError>(const Text&)>;

Result<std::string, UrlPatternError> canonical_protocol(const Text& v);
Result<std::string, UrlPatternError> canonical_userinfo(const Text& v);
Result<std::string, UrlPatternError> canonical_hostname(const Text& v);
Result<std::string, UrlPatternError> canonical_ipv6_hostname(const Text& v);
Result<std::string, UrlPatternError> canonical_port(const Text& v);
Result<std::string, UrlPatternError> canonical_pathname(const Text& v);
Result<std::string, UrlPatternError> canonical_opaque_pathname(const Text& v);
Result<std::string, UrlPatternError> canonical_search(const Text& v);
Result<std::string, UrlPatternError> canonical_hash(const Text& v);

}  // namespace tallywren::url_pattern
