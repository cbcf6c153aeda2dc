// URL patterns: the constructor-string form, per-component matching, and refusal of
// everything the engine does not support.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/url/url_pattern.h"

using namespace tallywren;

namespace {

// Aborts after recording the failure because a Url must be returned, so a bad address in a table
// stops the whole test binary.
Url parsed(const std::string& text) {
  auto u = parse_url(text);
  EXPECT_TRUE(u.ok()) << text;
  if (!u.ok()) std::abort();
  return std::move(*u);
}

UrlPattern compiled(const std::string& text) {
  auto p = UrlPattern::compile(text);
  // The error is read only when compile failed; otherwise the conditional picks an empty string.
  EXPECT_TRUE(p.ok()) << text << ": " << (p.ok() ? "" : p.error().message);
  if (!p.ok()) std::abort();
  return std::move(*p);
}

// One table row: whether the compiled pattern's test() should accept the parsed address.
struct MatchCase {
  const char* pattern;
  const char* address;
  bool matches;
};

TEST(UrlPattern, MatchesWholeAddressesComponentByComponent) {
  // Rows are grouped by component, and several only hold because the standard normalises first:
  // the non-ASCII host is compared in its xn-- form, and 0x7f.1 parses as the IPv4 address
  // 127.0.0.1. A named group such as :sub matches one label only, so a.b.tallywren.com fails.
  // *.tallywren.com needs the literal dot, so the bare domain fails.
  const MatchCase cases[] = {
      {"https://app.tallywren.com/desktop", "https://app.tallywren.com/desktop", true},
      {"https://app.tallywren.com/desktop", "https://app.tallywren.com/desktop/", false},
      {"https://app.tallywren.com/desktop", "https://app.tallywren.com/other", false},
      {"https://app.tallywren.com/*", "https://app.tallywren.com/desktop/a/b", true},
      {"https://app.tallywren.com/*", "https://app.tallywren.com", true},             // the parser gives "/"
      {"https://app.tallywren.com", "https://app.tallywren.com/any/path?q#h", true},  // absent parts are wildcards
      // scheme
      {"https://app.tallywren.com/*", "http://app.tallywren.com/x", false},
      {"https://app.tallywren.com/*", "wss://app.tallywren.com/x", false},
      {"http*://app.tallywren.com/*", "http://app.tallywren.com/x", true},
      {"HTTPS://APP.tallywren.com/*", "https://app.tallywren.com/x", true},
      // subdomain
      {"https://*.tallywren.com/*", "https://app.tallywren.com/x", true},
      {"https://*.tallywren.com/*", "https://tallywren.com/x", false},
      {"https://*.tallywren.com/*", "https://evil-tallywren.com/x", false},
      {"https://app.tallywren.com/*", "https://app.tallywren.com.evil.net/x", false},
      {"https://:sub.tallywren.com/*", "https://a.b.tallywren.com/x", false},
      {"https://:sub.tallywren.com/*", "https://app.tallywren.com/x", true},
      {"https://b\xc3\xbc"
       "cher.example/*",
       "https://xn--bcher-kva.example/x", true},
      {"http://0x7f.1/*", "http://127.0.0.1/x", true},
      // port
      {"https://app.tallywren.com/*", "https://app.tallywren.com:8443/x", false},
      {"https://app.tallywren.com:8443/*", "https://app.tallywren.com:8443/x", true},
      {"https://app.tallywren.com:443/*", "https://app.tallywren.com/x", true},  // default port reads as none
      {"https://app.tallywren.com:*/*", "https://app.tallywren.com:1/x", true},
      {"http://127.0.0.1:*/*", "http://127.0.0.1:5173/", true},
      {"http://127.0.0.1:5173/*", "http://127.0.0.2:5173/", false},
      {"http://localhost:*/*", "http://twine.localhost/", false},
      // path segments
      {"https://app.tallywren.com/books/:id", "https://app.tallywren.com/books/42", true},
      {"https://app.tallywren.com/books/:id", "https://app.tallywren.com/books/42/x", false},
      {"https://app.tallywren.com/books/:id", "https://app.tallywren.com/books/", false},
      {"https://app.tallywren.com/a/../b", "https://app.tallywren.com/b", true},
      {"https://app.tallywren.com/a b", "https://app.tallywren.com/a%20b", true},
      {"https://app.tallywren.com/a b", "https://app.tallywren.com/a b", true},
      // search and hash
      {"https://app.tallywren.com/p?x=1", "https://app.tallywren.com/p?x=1", true},
      {"https://app.tallywren.com/p?x=1", "https://app.tallywren.com/p?x=2", false},
      {"https://app.tallywren.com/p", "https://app.tallywren.com/p?x=1#top", true},
      {"https://app.tallywren.com/p#top", "https://app.tallywren.com/p#top", true},
      {"https://app.tallywren.com/p#top", "https://app.tallywren.com/p#end", false},
      // user info
      {"https://app.tallywren.com/*", "https://u:p@app.tallywren.com/x", true},
      {"https://me@app.tallywren.com/*", "https://app.tallywren.com/x", false},
      {"https://me@app.tallywren.com/*", "https://me@app.tallywren.com/x", true},
      // other schemes
      {"twine://localhost/*", "twine://localhost/index.html", true},
      {"twine://localhost/*", "twine://localhost.evil/index.html", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compiled(c.pattern).test(parsed(c.address)), c.matches) << c.pattern << " vs " << c.address;
}

// Protocol and hostname are lowercased apart from the wildcard, and the unwritten username and
// password become *. Spaces in search and hash are percent-encoded as %20, while the pathname is
// kept as written.
TEST(UrlPattern, NormalisesEachComponentAsTheStandardDoes) {
  auto p = compiled("HTTPS://*.Example.COM:8080/a/:id/*/end?q=a b#x y");
  EXPECT_EQ(p.component_pattern(UrlComponent::Protocol), "https");
  EXPECT_EQ(p.component_pattern(UrlComponent::Username), "*");
  EXPECT_EQ(p.component_pattern(UrlComponent::Password), "*");
  EXPECT_EQ(p.component_pattern(UrlComponent::Hostname), "*.example.com");
  EXPECT_EQ(p.component_pattern(UrlComponent::Port), "8080");
  EXPECT_EQ(p.component_pattern(UrlComponent::Pathname), "/a/:id/*/end");
  EXPECT_EQ(p.component_pattern(UrlComponent::Search), "q=a%20b");
  EXPECT_EQ(p.component_pattern(UrlComponent::Hash), "x%20y");
}

TEST(UrlPattern, ExecReportsNamedAndNumberedGroups) {
  auto p = compiled("https://:tenant.tallywren.com/books/:year/*");
  // UrlComponents::of splits the parsed address into the per-component strings that exec matches
  // against.
  UrlComponents in = UrlComponents::of(parsed("https://acme.tallywren.com/books/2024/q/r"));
  auto m = p.exec(in);
  ASSERT_TRUE(m.has_value());
  using G = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(m->components[static_cast<std::size_t>(UrlComponent::Hostname)].groups, (G{{"tenant", "acme"}}));
  // Groups come back as ordered pairs, named ones under their name and the * under "0"; the *
  // spans a slash, giving "q/r".
  EXPECT_EQ(m->components[static_cast<std::size_t>(UrlComponent::Pathname)].groups,
            (G{{"year", "2024"}, {"0", "q/r"}}));
}

TEST(UrlPattern, UnsupportedOrInvalidSyntaxIsACompileError) {
  const char* refused[] = {
      "https://app.tallywren.com/(desk|top)",  // regular-expression group
      "https://app.tallywren.com/:id(\\d+)",   // group with a regular expression
      "https://app.tallywren.com/:id?",        // optional modifier
      "https://app.tallywren.com/:id+",        // repeat modifier
      "https://app.tallywren.com/:id*",
      "https://app.tallywren.com/**",
      "http{s}?://app.tallywren.com/",  // group with modifier
      "https://{app.}?tallywren.com/",
      "https://app.tallywren.com/:caf\xc3\xa9",  // non-ASCII name
      "https://app.tallywren.com/:a/:a",         // duplicate name
      "/desktop",                                // no protocol, no base
      "app.tallywren.com/desktop",
      "1https://app.tallywren.com/",    // not a scheme
      "http://app.tallywren.com:443/",  // 443 outside https and wss
      "http://app.tallywren.com:99999/",
      "http://app.tallywren.com:8o/",
      "https://app tallywren.com/",        // not a host
      "https://app.tallywren.com/{desk",   // unbalanced group
      "https://app.tallywren.com/:",       // name without a name
      "https://app.tallywren.com/\xff",    // not UTF-8
      "https://app.tallywren.com/desk\\",  // dangling escape
  };
  // Each text must fail with a non-empty message; the message is read only inside the failure
  // branch, so an accepted text does not touch error().
  for (const char* text : refused) {
    auto p = UrlPattern::compile(text);
    EXPECT_FALSE(p.ok()) << text;
    if (!p.ok()) {
      EXPECT_FALSE(p.error().message.empty());
    }
  }
}

TEST(UrlPattern, ManyWildcardsOverALongPathFinish) {
  // Nine wildcards against 3000 letters a with no b can never match. The test has no timer of its
  // own; the check is simply that test() returns false.
  auto p = compiled("https://h/*a*a*a*a*a*a*a*a*b");
  UrlComponents in = UrlComponents::of(parsed("https://h/" + std::string(3000, 'a')));
  EXPECT_FALSE(p.test(in));
}

// The data holds lone UTF-16 surrogates, which a page's string turns into U+FFFD.
std::string replace_lone_surrogates(const std::string& json) {
  auto unit = [&](std::size_t i) -> int {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
    return std::stoi(json.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < json.size();) {
    // An escaped backslash is copied as a pair and stepped over, so the u in a literal backslash-u
    // sequence is not mistaken for an escape.
    if (json[i] == '\\' && i + 1 < json.size() && json[i + 1] == '\\') {
      out += "\\\\";
      i += 2;
      continue;
    }
    int u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      int low = unit(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += json.substr(i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    // A low surrogate reached here has no high one before it, so it is replaced too.
    if (u >= 0xDC00 && u <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out += json[i++];
  }
  return out;
}

// The web-platform-tests cases whose pattern is one constructor string: the engine must
// agree with each one it compiles, and refuse the rest with a compile error.
TEST(UrlPattern, AgreesWithTheConformanceCasesItSupports) {
  // The data file lives outside this tree, so its absence skips the test instead of failing it.
  std::ifstream f(TW_SOURCE_DIR "/../shared/testdata/wpt-url/urlpatterntestdata.json");
  if (!f) GTEST_SKIP() << "the URL Pattern conformance data (../shared/testdata/wpt-url/) is not present";
  // Surrogates are replaced before parsing so the JSON parser only meets escapes that form whole
  // code points.
  const auto data = nlohmann::json::parse(replace_lone_surrogates(std::string(std::istreambuf_iterator<char>(f), {})));
  int considered = 0, supported = 0, invalid = 0, unsupported = 0, matched = 0;
  for (const auto& entry : data) {
    const auto& args = entry["pattern"];
    // Entries with a second argument or a non-string pattern are skipped.
    if (args.size() != 1 || !args[0].is_string()) continue;
    ++considered;
    const std::string text = args[0];
    auto p = UrlPattern::compile(text);
    const bool must_fail = entry.contains("expected_obj") && entry["expected_obj"] == "error";
    if (!p.ok()) {
      // A refusal fails nothing: it counts as invalid when the standard also refuses, and as
      // unsupported otherwise.
      ++(must_fail ? invalid : unsupported);
      continue;
    }
    // Compiling a text the standard refuses is the one compile outcome that fails the test.
    EXPECT_FALSE(must_fail) << text << " compiled but the standard refuses it";
    if (must_fail) continue;
    ++supported;
    if (!entry.contains("expected_obj")) continue;
    const auto& expected = entry["expected_obj"];
    // A component missing from expected_obj is expected as * unless exactly_empty_components lists
    // it, in which case it must be empty.
    for (std::size_t i = 0; i < kUrlComponentCount; ++i) {
      const std::string name(kUrlComponentNames[i]);
      std::string want = "*";
      if (expected.contains(name)) {
        want = expected[name];
      } else if (entry.contains("exactly_empty_components")) {
        for (const auto& e : entry["exactly_empty_components"])
          if (e == name) want = "";
      }
      EXPECT_EQ(p->component_pattern(static_cast<UrlComponent>(i)), want) << text << " " << name;
    }
    if (!entry.contains("inputs") || !entry.contains("expected_match")) continue;
    const auto& inputs = entry["inputs"];
    const auto& want = entry["expected_match"];
    // Only the simple form is matched. The first input must be a string, with an optional base
    // string second, and expected_match must be either null for no match or an object of
    // components.
    if (inputs.empty() || !inputs[0].is_string() || !(want.is_null() || want.is_object())) continue;
    std::optional<Url> base;
    if (inputs.size() > 1) base = parse_url(inputs[1].get<std::string>()).value();
    auto address = parse_url(inputs[0].get<std::string>(), base ? &*base : nullptr);
    // An address that does not parse is treated as no match, so it passes only where null is
    // expected.
    auto got = address ? p->exec(UrlComponents::of(*address)) : std::nullopt;
    ++matched;
    if (want.is_null()) {
      EXPECT_FALSE(got.has_value()) << text << " matched " << inputs.dump();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << text << " did not match " << inputs.dump();
    for (std::size_t i = 0; i < kUrlComponentCount; ++i) {
      const std::string name(kUrlComponentNames[i]);
      // The default for an unlisted component is empty input with no groups. Unless the component
      // is exactly empty, its pattern is *, so it also yields group "0" holding the empty string.
      nlohmann::json expected_component = {{"input", ""}, {"groups", nlohmann::json::object()}};
      if (want.contains(name)) {
        expected_component = want[name];
      } else if (!(entry.contains("exactly_empty_components") &&
                   std::find(entry["exactly_empty_components"].begin(), entry["exactly_empty_components"].end(),
                             name) != entry["exactly_empty_components"].end())) {
        expected_component["groups"]["0"] = "";
      }
      nlohmann::json groups = nlohmann::json::object();
      // The ordered group pairs are turned into a JSON object so they compare with the data
      // regardless of order.
      for (const auto& [k, v] : got->components[i].groups) groups[k] = v;
      // The input is wrapped as JSON so it compares with the data's string value.
      EXPECT_EQ(nlohmann::json(got->components[i].input), expected_component["input"]) << text << " " << name;
      EXPECT_EQ(groups, expected_component["groups"]) << text << " " << name;
    }
  }
  // The counts go to stdout so a run shows how much of the data the engine covers.
  std::cout << "[ conformance ] string-form cases: " << considered << ", compiled and checked: " << supported
            << " (inputs matched: " << matched << "), refused as the standard does: " << invalid
            << ", refused as unsupported: " << unsupported << "\n";
  // Without this, an engine that refused every case would pass.
  EXPECT_GT(supported, 0);
}

}  // namespace
