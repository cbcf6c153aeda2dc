// The URL parser against the web-platform-tests data, plus our own front-end address.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/url/url.h"

using tallywren::parse_url;
using tallywren::Url;

namespace {

// TW_WPT_URL_DIR must expand to a string literal, because it is joined to "/" by literal
// concatenation. The trailing slash lets load_wpt and the skip checks append a bare file name.
const std::string kWptDir = TW_WPT_URL_DIR "/";

// Cases whose expected result rests on domain-to-ASCII rules that libidn2 applies differently:
// it adds IDNA2008's hyphen, length and disallowed-symbol checks, and its Unicode tables are older.
// Both systems run the same libidn2, so the list holds for the Windows build as well.
const std::string kLabel63 = "x01234567890123456789012345678901234567890123456789012345678901";
// Four 50-digit labels and a 49-digit tail joined by four dots give 4*50 + 4 + 49 = 253
// characters. The ".ß" label that kIdnaSkips appends pushes the name past that length. Likewise,
// kLabel63 is an "x" and 62 digits, so one more character makes a 64-character label.
const std::string kLabel50 = "01234567890123456789012345678901234567890123456789";
const std::string kDomain253 = kLabel50 + "." + kLabel50 + "." + kLabel50 + "." + kLabel50 + "." +
                               "0123456789012345678901234567890123456789012345678";
// run_cases looks these keys up by the raw input string, so a case is skipped only on a
// byte-for-byte match. The value is printed after "libidn2 " as the reason.
const std::map<std::string, std::string> kIdnaSkips = {
    {"ftp://%e2%98%83", "refuses the symbol U+2603 (an IDNA2008 rule)"},
    {"https://%e2%98%83", "refuses the symbol U+2603 (an IDNA2008 rule)"},
    {"a\u2020--", "refuses hyphens in the 3rd and 4th positions"},
    {"ab--c.\u00DF", "refuses hyphens in the 3rd and 4th positions"},
    {"-\u2020", "refuses a leading hyphen"},
    {"-x.\u00DF", "refuses a leading hyphen"},
    {"x-.\u00DF", "refuses a trailing hyphen"},
    {kLabel63 + "\u2020", "enforces the DNS label length"},
    {kLabel63 + "x.\u00DF", "enforces the DNS label length"},
    {kDomain253 + ".\u00DF", "enforces the DNS domain length"},
    {"www.lookout\u2027net", "refuses U+2027 (an IDNA2008 rule)"},
    {"look\u180Eout.net", "refuses U+180E, which the host rules ignore"},
    {"look\u206Bout.net", "refuses U+206B, which the host rules ignore"},
    {"\u2665.net", "refuses the symbol U+2665 (an IDNA2008 rule)"},
    {"\u04C0.com", "refuses U+04C0, which the host rules map to U+04CF"},
    {"\U0002F868.com", "refuses U+2F868, which the host rules map to U+36FC"},
    {"\u2183.com", "refuses U+2183, which the host rules map to U+2184"},
};

// The data holds lone surrogates (\uD800), which a UTF-8 string cannot carry; a browser's
// UTF-8 encoder turns them into U+FFFD, so the loader does the same.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](std::size_t at, unsigned& out) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    out = static_cast<unsigned>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    unsigned unit = 0, next = 0;
    if (!hex4(i, unit)) {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && hex4(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      i += 12;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.append(text, i, 6);
      i += 6;
    }
  }
  return out;
}

// This returns nullopt only when the file cannot be opened. Binary mode keeps the bytes as stored,
// and a parse error surfaces as an exception from nlohmann::json::parse.
std::optional<nlohmann::json> load_wpt(const std::string& name) {
  std::ifstream in(kWptDir + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

// Every field of the URL API that the data records, as our getters give it.
std::map<std::string, std::string> api_fields(const Url& url) {
  // The map keys must match the member names in the data, because the comparison loop looks each
  // one up in the test case. "host" uses host_and_port because that field includes any port, while
  // "hostname" does not.
  return {{"href", url.href()},       {"protocol", url.protocol()},  {"username", url.username},
          {"password", url.password}, {"host", url.host_and_port()}, {"hostname", url.hostname()},
          {"port", url.port_text()},  {"pathname", url.pathname()},  {"search", url.search()},
          {"hash", url.hash()},       {"origin", url.origin()}};
}

// Runs `check` on every case of a WPT file (plain strings are comments); `check` returns what
// went wrong, or "" when the case passes. Prints the tally, with each skipped case and its reason.
void run_cases(const std::string& file, const std::function<std::string(const nlohmann::json&)>& check) {
  // Inside this helper, an ASSERT failure returns from run_cases only; the test then ends because
  // nothing follows the call.
  auto data = load_wpt(file);
  ASSERT_TRUE(data) << "cannot read " << file;
  int total = 0, passed = 0, skipped = 0;
  for (const auto& test : *data) {
    if (!test.is_object()) continue;
    // Skipped cases are counted in total, so the final check requires every object case to have
    // either passed or been skipped.
    ++total;
    const std::string input = test["input"];
    if (auto skip = kIdnaSkips.find(input); skip != kIdnaSkips.end()) {
      std::cout << "skipped <" << input << ">: libidn2 " << skip->second << "\n";
      ++skipped;
      continue;
    }
    const std::string problem = check(test);
    if (problem.empty()) {
      ++passed;
    } else {
      // ADD_FAILURE records the case and lets the loop go on, so one run reports every failing
      // input rather than just the first.
      ADD_FAILURE() << "<" << input << "> " << problem;
    }
  }
  std::cout << file << ": " << passed << " / " << total << " passed, " << skipped << " skipped\n";
  // Each failure was already reported above; this also fails the test when the tally comes up
  // short.
  EXPECT_EQ(passed + skipped, total);
}

TEST(UrlWpt, EveryCaseParsesToTheExpectedFieldsOrFails) {
  // A missing data directory skips the test instead of failing it, so builds without the data
  // still run the other tests.
  if (!std::filesystem::is_directory(kWptDir)) GTEST_SKIP() << "WPT URL data not found at " << kWptDir;
  run_cases("urltestdata.json", [](const nlohmann::json& test) -> std::string {
    // A case without a "failure" member is expected to parse.
    const bool want_failure = test.value("failure", false);
    std::optional<Url> base;
    // An absent base and a JSON null base both mean the input is parsed with no base.
    if (test.contains("base") && !test["base"].is_null()) {
      auto parsed_base = parse_url(test["base"].get<std::string>());
      // If the base itself fails to parse, that counts as a pass when the case expects failure,
      // since no URL could result.
      if (!parsed_base.ok()) return want_failure ? "" : "base failed: " + parsed_base.error().message;
      base = *parsed_base;
    }
    auto url = parse_url(test["input"].get<std::string>(), base ? &*base : nullptr);
    // value() with an empty json default yields null, so a case without a base prints "against
    // <null>".
    const std::string against = " against <" + test.value("base", nlohmann::json()).dump() + ">";
    if (want_failure) return url.ok() ? "should fail" + against + ", got " + url->href() : "";
    if (!url.ok()) return "failed" + against + ": " + url.error().message;
    std::string problems;
    // Only fields present in the case are compared. All mismatches are gathered into one message
    // instead of stopping at the first.
    for (const auto& [field, actual] : api_fields(*url)) {
      if (test.contains(field) && actual != test[field].get<std::string>())
        problems += field + ": expected <" + test[field].get<std::string>() + "> got <" + actual + ">; ";
    }
    return problems.empty() ? "" : problems + against;
  });
}

TEST(UrlWpt, DomainToAsciiCasesGiveTheExpectedHostOrFail) {
  if (!std::filesystem::is_directory(kWptDir)) GTEST_SKIP() << "WPT URL data not found at " << kWptDir;
  run_cases("toascii.json", [](const nlohmann::json& test) -> std::string {
    auto url = parse_url("https://" + test["input"].get<std::string>() + "/x");
    // A null output means the host must be refused, so any successful parse is a failure.
    if (test["output"].is_null()) return url.ok() ? "should fail, got host " + url->hostname() : "";
    const std::string expected = test["output"];
    if (!url.ok()) return "failed: " + url.error().message;
    // hostname and host_and_port must both equal the output, so no port appeared. The pathname
    // must still be "/x", so no part of the input spilled past the host, as a '/' in it would.
    if (url->hostname() != expected || url->host_and_port() != expected || url->pathname() != "/x")
      return "expected host <" + expected + "> got <" + url->host_and_port() + url->pathname() + ">";
    return "";
  });
}

TEST(Url, HostsMapByNonTransitionalProcessing) {
  // Each expected href shows the host after mapping and Punycode conversion. For example,
  // "Bücher.example" becomes "xn--bcher-kva.example" and the ASCII labels are left as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"https://\u1E9E.com/", "https://xn--zca.com/"},     // capital sharp s is the sharp s
      {"https://fa\u00DF.de/", "https://xn--fa-hia.de/"},  // which stays a sharp s
      {"https://\u03C2.gr/", "https://xn--3xa.gr/"},       // final sigma stays itself
      {"https://B\u00FCcher.example/", "https://xn--bcher-kva.example/"},
  };
  for (const auto& [input, href] : cases) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.ok()) << input << ": " << url.error().message;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(Url, FrontEndAddressHasHttpsSchemeHostAndDesktopPathOnly) {
  auto url = parse_url("https://app.tallywren.com/desktop");
  ASSERT_TRUE(url.ok()) << url.error().message;
  EXPECT_EQ(url->scheme, "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->host, "app.tallywren.com");
  EXPECT_FALSE(url->port.has_value());
  // path holds segments without slashes; pathname() rebuilds "/desktop" by prefixing each segment
  // with '/'.
  EXPECT_EQ(url->path, std::vector<std::string>{"desktop"});
  EXPECT_EQ(url->pathname(), "/desktop");
  EXPECT_FALSE(url->query.has_value());
  EXPECT_FALSE(url->fragment.has_value());
  EXPECT_EQ(url->href(), "https://app.tallywren.com/desktop");
  EXPECT_EQ(url->origin(), "https://app.tallywren.com");
}

TEST(Url, RelativeReferencesResolveAgainstTheFrontEndAddress) {
  auto base = parse_url("https://app.tallywren.com/desktop");
  ASSERT_TRUE(base.ok());
  // "../../x" climbs past the root and stops there. "?tab=2" keeps the base path and sets only the
  // query. "//other.example/p" keeps the base scheme. A reference with its own scheme ignores the
  // base entirely.
  const std::pair<const char*, const char*> cases[] = {
      // "desktop" has no trailing slash, so a bare file name replaces it.
      {"index.html", "https://app.tallywren.com/index.html"},
      {"./a/b?q#f", "https://app.tallywren.com/a/b?q#f"},
      {"../../x", "https://app.tallywren.com/x"},
      {"?tab=2", "https://app.tallywren.com/desktop?tab=2"},
      {"//other.example/p", "https://other.example/p"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
  };
  for (const auto& [input, expected] : cases) {
    auto url = parse_url(input, &*base);
    ASSERT_TRUE(url.ok()) << input;
    EXPECT_EQ(url->href(), expected) << input;
  }
}

TEST(Url, IllFormedUtf8BecomesReplacementCharacters) {
  // The number of replacement characters follows the number of ill-formed units. The truncated E2
  // 82 counts once. C0 is never a valid lead byte, and ED A0 starts a surrogate encoding, so each
  // of those bytes is replaced alone. Each U+FFFD is then percent-encoded as %EF%BF%BD.
  const std::pair<const char*, const char*> paths[] = {
      {"https://h/\xFF", "/%EF%BF%BD"},
      {"https://h/a\xE2\x82", "/a%EF%BF%BD"},  // cut short at the end
      {"https://h/\xC0\xAF"
       "b",
       "/%EF%BF%BD%EF%BF%BDb"},                                    // overlong form
      {"https://h/\xED\xA0\x80", "/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // encoded surrogate
      {"https://h/\xE2\x82\xAC", "/%E2%82%AC"},                    // well-formed stays as it is
  };
  for (const auto& [input, pathname] : paths) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.ok()) << input;
    EXPECT_EQ(url->pathname(), pathname) << input;
  }
  // In a host, raw or percent-encoded, the replacement character is refused.
  EXPECT_FALSE(parse_url("https://\xFF/").ok());
  // "%C3" decodes to a lone lead byte, which becomes U+FFFD and is then refused like the raw byte
  // above.
  EXPECT_FALSE(parse_url("https://%C3/").ok());
}

// The messages are compared exactly, so changing their wording breaks this test. 65536 is one past
// the largest 16-bit port, and the space is a character a host may not hold.
TEST(Url, ErrorsNameTheirCause) {
  auto no_scheme = parse_url("index.html");
  ASSERT_FALSE(no_scheme.ok());
  EXPECT_EQ(no_scheme.error().message, "missing scheme");
  auto bad_port = parse_url("https://app.tallywren.com:65536/");
  ASSERT_FALSE(bad_port.ok());
  EXPECT_EQ(bad_port.error().message, "invalid port");
  auto bad_host = parse_url("https://a b/");
  ASSERT_FALSE(bad_host.ok());
  EXPECT_EQ(bad_host.error().message, "invalid host");
}

}  // namespace
