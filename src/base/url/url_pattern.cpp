/*
 * Compiles URL pattern text into one matcher per URL component and matches URL components against
 * them. UrlPattern::compile decodes the pattern, tokenizes it leniently, and has ConstructorParser
 * split it into component texts. Missing components become "*" and a special scheme's default port
 * is dropped. compile_component then tokenizes each text strictly, turns it into Parts with
 * PartParser (which rejects regexp groups and modifiers), and flattens the parts into Text,
 * Segment and Any elements. test and exec run a ComponentMatcher, a table-driven matcher, over
 * each component in turn; exec also records the named groups.
 */
#include "base/url/url_pattern.h"

#include <algorithm>
#include <functional>
#include <map>

#include "base/url/url_pattern_canonical.h"
#include "base/url/url_pattern_tokenizer.h"
#include "base/utf8.h"

namespace tallywren {
namespace {

using namespace url_pattern;

// ---- Component patterns ---------------------------------------------------------------

struct Options {
  // The character a segment group may not span, and the single character that may be taken as a
  // group's prefix. The hostname uses {'.', none}; a special pathname uses {'/', '/'}.
  std::optional<char> delimiter;
  std::optional<char> prefix;
};

// FixedText parts use only value. Segment and Full parts (Full comes from a "*" wildcard) use
// name, prefix and suffix, all already run through the component's encoder.
struct Part {
  enum class Type { FixedText, Segment, Full } type;
  std::string value;  // fixed text
  std::string name;
  std::string prefix;
  std::string suffix;
};

// Backslash-escapes pattern syntax so the text re-parses as literal, e.g. "a:b" becomes "a\:b".
// Letters and digits are left as they are.
std::string escape_pattern_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Makes one pass over the tokens. Literal text collects in pending_ until a group forces a flush,
// so each run of adjacent text becomes a single FixedText part that is encoded once.
class PartParser {
 public:
  PartParser(std::vector<Token> tokens, Options options, Encoder encode)
      : tokens_(std::move(tokens)), options_(options), encode_(std::move(encode)) {}

  // A Char directly before a name or "*" is a candidate prefix. The "*" is only taken when there
  // is no name, so in ":a*" it is left over as a modifier and rejected.
  Result<std::vector<Part>, UrlPatternError> parse() {
    while (pos_ < tokens_.size()) {
      const Token* ch = take(TokenType::Char);
      const Token* name = take(TokenType::Name);
      if (peek(TokenType::Regexp)) return unsupported_regexp();
      const Token* wildcard = name ? nullptr : take(TokenType::Asterisk);
      if (name || wildcard) {
        Text prefix = ch ? ch->value : Text();
        // The char stays a prefix only when it equals the options' prefix char; otherwise it falls
        // back into the literal text. In a special pathname "/:id" gives prefix "/" and name "id";
        // in a hostname ".:x" keeps "." as text.
        if (!prefix.empty() && !(options_.prefix && prefix == Text(1, static_cast<char32_t>(*options_.prefix)))) {
          pending_ += prefix;
          prefix.clear();
        }
        // Flushing before the group is added keeps the parts in pattern order.
        TRY(flush_pending());
        if (has_modifier()) return unsupported_modifier();
        TRY(add_part(prefix, name, wildcard, {}));
        continue;
      }
      const Token* fixed = ch ? ch : take(TokenType::EscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      // A brace group is read as prefix text, an optional name or "*", suffix text, then "}".
      if (take(TokenType::Open)) {
        Text prefix = consume_text();
        const Token* gname = take(TokenType::Name);
        if (peek(TokenType::Regexp)) return unsupported_regexp();
        const Token* gwild = gname ? nullptr : take(TokenType::Asterisk);
        Text suffix = consume_text();
        if (!take(TokenType::Close)) return fail("unbalanced '{' in URL pattern");
        if (has_modifier()) return unsupported_modifier();
        // When there is neither a name nor "*", the first text run has consumed all the text, so
        // the suffix is empty and only the prefix needs keeping.
        if (!gname && !gwild) {
          // A group with no wildcard and no modifier is plain text.
          pending_ += prefix;
          continue;
        }
        TRY(flush_pending());
        TRY(add_part(prefix, gname, gwild, suffix));
        continue;
      }
      // Any other token ends the text run. Only End is accepted; anything else is reported by its
      // text.
      TRY(flush_pending());
      if (!take(TokenType::End)) return fail("unexpected '" + utf8::encode(tokens_[pos_].value) + "' in URL pattern");
    }
    return std::move(parts_);
  }

 private:
  const Token* peek(TokenType type) const {
    return pos_ < tokens_.size() && tokens_[pos_].type == type ? &tokens_[pos_] : nullptr;
  }
  const Token* take(TokenType type) {
    const Token* t = peek(type);
    if (t) ++pos_;
    return t;
  }
  // A "*" or another modifier right after a group would change how that group repeats, which this
  // parser does not support.
  bool has_modifier() const { return peek(TokenType::OtherModifier) || peek(TokenType::Asterisk); }
  Text consume_text() {
    Text out;
    while (const Token* t = peek(TokenType::Char) ? take(TokenType::Char) : take(TokenType::EscapedChar))
      out += t->value;
    return out;
  }
  // Nothing is emitted for empty pending text, so FixedText parts are never empty. Pending is
  // cleared before encoding, so a failing encode leaves it empty and parse() aborts.
  Status<UrlPatternError> flush_pending() {
    if (pending_.empty()) return {};
    const Text text = std::exchange(pending_, Text());
    parts_.push_back({Part::Type::FixedText, TRY(encode_(text)), {}, {}, {}});
    return {};
  }
  // Unnamed groups are numbered from 0 in the order they appear ("0", "1", ...). A name that is
  // already used by an earlier group is an error.
  Status<UrlPatternError> add_part(const Text& prefix_text, const Token* name, const Token* wildcard,
                                   const Text& suffix) {
    Part part{wildcard ? Part::Type::Full : Part::Type::Segment, {}, {}, {}, {}};
    part.name = name ? utf8::encode(name->value) : std::to_string(next_numeric_name_++);
    for (const Part& p : parts_)
      if (p.type != Part::Type::FixedText && p.name == part.name)
        return Err(UrlPatternError{"duplicate group name \"" + part.name + "\" in URL pattern"});
    part.prefix = TRY(encode_(prefix_text));
    part.suffix = TRY(encode_(suffix));
    parts_.push_back(std::move(part));
    return {};
  }
  static Fail unsupported_regexp() { return fail("regular-expression groups are not supported in URL patterns"); }
  static Fail unsupported_modifier() {
    return fail("the '?', '+' and '*' modifiers are not supported in URL patterns");
  }

  std::vector<Token> tokens_;
  Options options_;
  Encoder encode_;
  std::size_t pos_ = 0;
  Text pending_;
  std::vector<Part> parts_;
  // Counts only unnamed groups, so names can be given out of step with the part index.
  std::size_t next_numeric_name_ = 0;
};

// The standard's normalised text of a part list.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == Part::Type::FixedText) {
      out += escape_pattern_string(part.value);
      continue;
    }
    // A name that starts with a digit is one that add_part generated, and it is not written as
    // ":name".
    const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
    const bool prefix_is_option = options.prefix && part.prefix.size() == 1 && part.prefix[0] == *options.prefix;
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_option);
    // A named segment followed directly by text starting with a name character needs braces. For
    // example, ":id" followed by "x" must be written "{:id}x", because ":idx" would read as the
    // name "idx".
    if (!needs_grouping && custom_name && part.type == Part::Type::Segment && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == Part::Type::FixedText)
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(static_cast<unsigned char>(next->value[0]), false);
      else
        needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
    }
    // A prefix-less group after text ending in the prefix char needs braces, or the char would
    // become its prefix again. Text "/" followed by segment "id" is written "/{:id}", not "/:id".
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == Part::Type::FixedText &&
        !previous->value.empty() && options.prefix && previous->value.back() == *options.prefix)
      needs_grouping = true;
    if (needs_grouping) out += '{';
    out += escape_pattern_string(part.prefix);
    if (custom_name) out += ':' + part.name;
    // An unnamed segment is written as a regexp excluding the delimiter, escaped when it is regexp
    // syntax. With '/' this gives "([^\/]+?)", and with '.' it gives "([^\.]+?)".
    if (part.type == Part::Type::Segment && !custom_name) {
      out += "([^";
      if (options.delimiter) {
        if (std::string_view("^$\\.*+?()[]{}|/").find(*options.delimiter) != std::string_view::npos) out += '\\';
        out += *options.delimiter;
      }
      out += "]+?)";
    } else if (part.type == Part::Type::Full) {
      // A bare "*" right after another group would read as a modifier on that group, so in that
      // position the wildcard is spelled "(.*)".
      if (!custom_name &&
          (!previous || previous->type == Part::Type::FixedText || needs_grouping || !part.prefix.empty()))
        out += '*';
      else
        out += "(.*)";
    }
    // A suffix that starts with a name character would otherwise extend the name, so a backslash
    // is put in front of it.
    if (part.type == Part::Type::Segment && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(static_cast<unsigned char>(part.suffix[0]), false))
      out += '\\';
    out += escape_pattern_string(part.suffix);
    if (needs_grouping) out += '}';
  }
  return out;
}

// Errors are prefixed with the component's name, e.g. "hostname: ...".
Result<UrlPattern::Component, UrlPatternError> compile_component(const Text& input, const Encoder& encode,
                                                                 const Options& options, std::string_view which) {
  auto tokens = tokenize(input, Policy::Strict);
  auto with_context = [&](const UrlPatternError& e) { return fail(std::string(which) + ": " + e.message); };
  if (!tokens) return with_context(tokens.error());
  auto parts = PartParser(std::move(*tokens), options, encode).parse();
  if (!parts) return with_context(parts.error());

  UrlPattern::Component c;
  c.delimiter = options.delimiter;
  c.pattern = generate_pattern_string(*parts, options);
  // Prefixes, suffixes and fixed text next to each other merge into one Text element, so the
  // matcher sees at most one Text element between groups.
  auto add_text = [&](const std::string& text) {
    if (text.empty()) return;
    if (!c.elements.empty() && c.elements.back().kind == UrlPattern::Element::Kind::Text)
      c.elements.back().text += text;
    else
      c.elements.push_back({UrlPattern::Element::Kind::Text, text});
  };
  for (const Part& p : *parts) {
    if (p.type == Part::Type::FixedText) {
      add_text(p.value);
      continue;
    }
    add_text(p.prefix);
    // A group element carries its group name in its text field, and read_groups reports it from
    // there.
    c.elements.push_back(
        {p.type == Part::Type::Full ? UrlPattern::Element::Kind::Any : UrlPattern::Element::Kind::Segment, p.name});
    add_text(p.suffix);
  }
  return c;
}

// ---- Matching -------------------------------------------------------------------------

// can[e][p]: whether elements e.. match the input from p to its end. Built backwards in
// (elements x input) steps; groups are then read forwards choosing as the standard's
// regular expressions do (segments lazy, full wildcards greedy).
class ComponentMatcher {
 public:
  // The table has (elements + 1) rows by (input length + 1) columns. The last row and the last
  // column stand for "no elements left" and "at end of input". Two elements and the input "ab"
  // give 9 entries, all false at first.
  ComponentMatcher(const UrlPattern::Component& c, std::string_view input)
      : c_(c), in_(input), width_(input.size() + 1), can_((c.elements.size() + 1) * width_, false) {}

  // Rows are filled from the last element backwards, so row e + 1 is complete before row e reads
  // it. For the elements [Text "/", Segment] with delimiter '/' and input "/ab": row 1 is true at
  // p = 2 and p = 1 but false at p = 0 (a delimiter), and at(0, 0) is true because "/" matches and
  // at(1, 1) holds.
  bool run(std::vector<std::pair<std::string, std::string>>* groups) {
    const std::size_t n = in_.size();
    const std::size_t count = c_.elements.size();
    // Only an empty remainder matches when no elements are left; every other entry in that row
    // stays false.
    at(count, n) = true;
    for (std::size_t e = count; e-- > 0;) {
      const auto& el = c_.elements[e];
      switch (el.kind) {
        case UrlPattern::Element::Kind::Text:
          for (std::size_t p = 0; p + el.text.size() <= n; ++p)
            at(e, p) = at(e + 1, p + el.text.size()) && in_.compare(p, el.text.size(), el.text) == 0;
          break;
        case UrlPattern::Element::Kind::Segment:
          // One or more characters, none of them the delimiter.
          for (std::size_t p = n; p-- > 0;) at(e, p) = !is_delimiter(p) && (at(e + 1, p + 1) || at(e, p + 1));
          break;
        case UrlPattern::Element::Kind::Any:
          // Like the standard's ".", this stops at line breaks.
          at(e, n) = at(e + 1, n);
          for (std::size_t p = n; p-- > 0;) at(e, p) = at(e + 1, p) || (!is_line_break(p) && at(e, p + 1));
          break;
      }
    }
    // Groups are filled only on a successful match.
    if (!at(0, 0)) return false;
    if (groups) read_groups(*groups);
    return true;
  }

 private:
  std::vector<bool>::reference at(std::size_t e, std::size_t p) { return can_[e * width_ + p]; }
  bool is_delimiter(std::size_t p) const { return c_.delimiter && in_[p] == *c_.delimiter; }
  bool is_line_break(std::size_t p) const { return in_[p] == '\n' || in_[p] == '\r'; }

  // The walk goes forwards, taking for each element an end position from which the remaining
  // elements can still match. Because at(e, p) was true, such an end exists.
  void read_groups(std::vector<std::pair<std::string, std::string>>& groups) {
    std::size_t p = 0;
    for (std::size_t e = 0; e < c_.elements.size(); ++e) {
      const auto& el = c_.elements[e];
      std::size_t end = p;
      if (el.kind == UrlPattern::Element::Kind::Text) {
        end = p + el.text.size();
      } else if (el.kind == UrlPattern::Element::Kind::Segment) {
        // Lazy: takes the shortest end. In the "/ab" example the segment starts at 1, at(2, 2) is
        // false and at(2, 3) is true, so the group is "ab".
        end = p + 1;
        while (!at(e + 1, end)) ++end;
      } else {
        // Greedy: starts from the furthest position before any line break and backs off until the
        // rest can match.
        std::size_t stop = p;
        while (stop < in_.size() && !is_line_break(stop)) ++stop;
        end = stop;
        while (!at(e + 1, end)) --end;
      }
      if (el.kind != UrlPattern::Element::Kind::Text) groups.emplace_back(el.text, std::string(in_.substr(p, end - p)));
      p = end;
    }
  }

  // Held by reference, so the matcher must not outlive the component.
  const UrlPattern::Component& c_;
  std::string_view in_;
  std::size_t width_;
  std::vector<bool> can_;
};

bool component_matches(const UrlPattern::Component& c, std::string_view input,
                       std::vector<std::pair<std::string, std::string>>* groups = nullptr) {
  return ComponentMatcher(c, input).run(groups);
}

// ---- The constructor string -----------------------------------------------------------

bool matches_a_special_scheme(const UrlPattern::Component& protocol) {
  return std::any_of(kSpecialSchemes.begin(), kSpecialSchemes.end(),
                     [&](const SpecialScheme& s) { return component_matches(protocol, s.name); });
}

Result<UrlPattern::Component, UrlPatternError> compile_protocol(const Text& text) {
  return compile_component(text, canonical_protocol, {}, "protocol");
}

// Splits the pattern text into its component texts, as the standard's constructor-string
// parser does (group braces and escapes keep their delimiters from splitting).
class ConstructorParser {
 public:
  // Holds the input by reference, and token index fields are offsets into it. The caller's text
  // must outlive the parser.
  explicit ConstructorParser(const Text& input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  // increment_ is reset to 1 on each step. rewind and change_state zero it, so after a state
  // change the skip they applied is the only advance, and after a rewind the next step re-scans
  // from the component start.
  Result<std::map<UrlComponent, Text>, UrlPatternError> parse() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        // When no ':' was seen, the whole input is re-read as a pathname, or as a search or hash
        // when it starts with '?' or '#'. No protocol is then recorded, which compile() rejects.
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::Authority) {
          rewind_and_set(State::Hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::Done, 0);
        break;
      }
      // Tokens inside braces are skipped, so a ':' or '/' inside a group does not split
      // components. The closing token still reaches the state switch, where it matches no
      // delimiter.
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          // The first plain ':' reveals that the input has a protocol, so parsing restarts at
          // token 0 in the Protocol state.
          if (is_char(index_, U':')) rewind_and_set(State::Protocol);
          break;
        case State::Protocol:
          if (is_char(index_, U':')) {
            // Compiling the protocol text now decides whether it is special, which affects both
            // the next state and the default pathname.
            protocol_is_special_ = matches_a_special_scheme(TRY(compile_protocol(component_text())));
            State next = State::Pathname;
            std::size_t skip = 1;
            // "//" after the colon skips three tokens into the authority. A special scheme without
            // "//" also goes to the authority, so "http:example.com" still has a host; "data:text"
            // gets the pathname "text".
            if (is_char(index_ + 1, U'/') && is_char(index_ + 2, U'/')) {
              next = State::Authority;
              skip = 3;
            } else if (protocol_is_special_) {
              next = State::Authority;
            }
            change_state(next, skip);
          }
          break;
        case State::Authority:
          // An '@' shows there is userinfo, so the authority is re-read from its start as the
          // username. A '/', '?' or '#' before any '@' shows there is none.
          if (is_char(index_, U'@')) {
            rewind_and_set(State::Username);
          } else if (is_char(index_, U'/') || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set(State::Hostname);
          }
          break;
        case State::Username:
          if (is_char(index_, U':')) {
            change_state(State::Password, 1);
          } else if (is_char(index_, U'@')) {
            change_state(State::Hostname, 1);
          }
          break;
        case State::Password:
          if (is_char(index_, U'@')) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          // Bracket depth keeps the colons of an IPv6 address from starting a port: "[::1]:8080"
          // gives the host "[::1]" and the port "8080".
          if (is_char(index_, U'[')) {
            ++ipv6_depth_;
          } else if (is_char(index_, U']')) {
            --ipv6_depth_;
          } else if (is_char(index_, U':') && ipv6_depth_ == 0) {
            change_state(State::Port, 1);
          } else {
            leave_authority();
          }
          break;
        case State::Port: leave_authority(); break;
        case State::Pathname:
          if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done: break;
      }
      index_ += increment_;
    }
    // A pattern with a host but no port is given an empty port, so it only matches addresses whose
    // port is null rather than any port.
    if (result_.contains(UrlComponent::Hostname) && !result_.contains(UrlComponent::Port))
      result_[UrlComponent::Port] = Text();
    return std::move(result_);
  }

 private:
  enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

  // Init, Authority and Done produce no component text.
  static std::optional<UrlComponent> component_of(State s) {
    switch (s) {
      case State::Protocol: return UrlComponent::Protocol;
      case State::Username: return UrlComponent::Username;
      case State::Password: return UrlComponent::Password;
      case State::Hostname: return UrlComponent::Hostname;
      case State::Port: return UrlComponent::Port;
      case State::Pathname: return UrlComponent::Pathname;
      case State::Search: return UrlComponent::Search;
      case State::Hash: return UrlComponent::Hash;
      default: return std::nullopt;
    }
  }

  // After the host or port: "/" starts the path, "?" the search, "#" the hash.
  void leave_authority() {
    // A '/' is not skipped, so it stays the first character of the pathname; '?' and '#' are
    // consumed as separators.
    if (is_char(index_, U'/')) {
      change_state(State::Pathname, 0);
    } else if (is_search_prefix()) {
      change_state(State::Search, 1);
    } else if (is_hash_prefix()) {
      change_state(State::Hash, 1);
    }
  }

  // Positions past the end read the last token, so lookahead such as index_ + 2 never goes out of
  // range.
  const Token& safe_token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }
  // A delimiter only when written as plain (or escaped, or invalid) text.
  bool is_char(std::size_t i, char32_t value) const {
    const Token& t = safe_token(i);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  bool is_hash_prefix() const { return is_char(index_, U'#'); }
  // A '?' modifier token still starts the search unless it follows a name, regexp, "}" or "*",
  // where it modifies that group. "/a?x" splits at '?', while in "/:id?" the '?' stays in the
  // pathname and is rejected later.
  bool is_search_prefix() const {
    if (is_char(index_, U'?')) return true;
    const Token& t = safe_token(index_);
    if (t.value != U"?") return false;
    if (index_ == 0) return true;
    TokenType prev = safe_token(index_ - 1).type;
    return !(prev == TokenType::Name || prev == TokenType::Regexp || prev == TokenType::Close ||
             prev == TokenType::Asterisk);
  }
  // Takes the raw input from the component's first token up to the current one, so braces and
  // escapes are kept for the later strict parse.
  Text component_text() const {
    std::size_t from = safe_token(component_start_).index;
    std::size_t to = safe_token(index_).index;
    return input_.substr(from, to - from);
  }
  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set(State s) {
    rewind();
    state_ = s;
  }
  void change_state(State next, std::size_t skip) {
    if (auto c = component_of(state_)) result_[*c] = component_text();
    auto has = [&](UrlComponent c) { return result_.contains(c); };
    // No components are filled in on the first transition out of Init or on reaching Done.
    if (state_ != State::Init && next != State::Done) {
      auto in = [](State s, std::initializer_list<State> set) {
        return std::find(set.begin(), set.end(), s) != set.end();
      };
      if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password}) &&
          in(next, {State::Port, State::Pathname, State::Search, State::Hash}) && !has(UrlComponent::Hostname))
        result_[UrlComponent::Hostname] = Text();
      if (in(state_,
             {State::Protocol, State::Authority, State::Username, State::Password, State::Hostname, State::Port}) &&
          in(next, {State::Search, State::Hash}) && !has(UrlComponent::Pathname))
        result_[UrlComponent::Pathname] = protocol_is_special_ ? Text(U"/") : Text();
      if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password, State::Hostname, State::Port,
                      State::Pathname}) &&
          next == State::Hash && !has(UrlComponent::Search))
        result_[UrlComponent::Search] = Text();
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  const Text& input_;
  std::vector<Token> tokens_;
  std::map<UrlComponent, Text> result_;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  // The token index where the current component's text begins.
  std::size_t component_start_ = 0;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  bool protocol_is_special_ = false;
  State state_ = State::Init;
};

// Chooses the IPv6 hostname encoder when the text starts with '[', or with '[' after an opening
// brace or a backslash. A lone "[" does not count.
bool is_ipv6_text(const Text& h) {
  if (h.size() < 2) return false;
  return h[0] == U'[' || ((h[0] == U'{' || h[0] == U'\\') && h[1] == U'[');
}

}  // namespace

// Protocol, search and hash are stored without their ':', '?' and '#'. A missing query or fragment
// gives "", the same as an empty one.
UrlComponents UrlComponents::of(const Url& address) {
  UrlComponents c;
  c[UrlComponent::Protocol] = address.scheme;
  c[UrlComponent::Username] = address.username;
  c[UrlComponent::Password] = address.password;
  c[UrlComponent::Hostname] = address.hostname();
  c[UrlComponent::Port] = address.port_text();
  c[UrlComponent::Pathname] = address.pathname();
  c[UrlComponent::Search] = address.query.value_or("");
  c[UrlComponent::Hash] = address.fragment.value_or("");
  return c;
}

Result<UrlPattern, UrlPatternError> UrlPattern::compile(std::string_view pattern) {
  auto input = utf8::decode(pattern);
  if (!input) return fail("URL pattern is not valid UTF-8");
  std::vector<Token> tokens = TRY(tokenize(*input, Policy::Lenient));
  const std::map<UrlComponent, Text> init = TRY(ConstructorParser(*input, std::move(tokens)).parse());
  // Components the pattern leaves out become "*", which matches any value.
  if (!init.contains(UrlComponent::Protocol))
    return fail("a URL pattern must start with a protocol (relative patterns need a base address)");

  std::array<Text, kUrlComponentCount> text;
  for (std::size_t i = 0; i < kUrlComponentCount; ++i) {
    auto it = init.find(static_cast<UrlComponent>(i));
    text[i] = it == init.end() ? Text(U"*") : it->second;
  }
  Text& protocol_text = text[static_cast<std::size_t>(UrlComponent::Protocol)];
  Text& port_text = text[static_cast<std::size_t>(UrlComponent::Port)];
  for (const auto& [scheme, port] : kSpecialSchemes) {
    if (utf8::encode(protocol_text) == scheme && port && utf8::encode(port_text) == std::to_string(*port))
      port_text.clear();
  }

  UrlPattern p;
  auto set = [&](UrlComponent which, const Encoder& encode, const Options& options) -> Status<UrlPatternError> {
    auto i = static_cast<std::size_t>(which);
    p.components_[i] = TRY(compile_component(text[i], encode, options, kUrlComponentNames[i]));
    return {};
  };
  const Options none{};
  const Text& hostname = text[static_cast<std::size_t>(UrlComponent::Hostname)];
  TRY(set(UrlComponent::Protocol, canonical_protocol, none));
  TRY(set(UrlComponent::Username, canonical_userinfo, none));
  TRY(set(UrlComponent::Password, canonical_userinfo, none));
  TRY(set(UrlComponent::Hostname,
          is_ipv6_text(hostname) ? Encoder(canonical_ipv6_hostname) : Encoder(canonical_hostname),
          Options{'.', std::nullopt}));
  TRY(set(UrlComponent::Port, canonical_port, none));
  // The protocol must be compiled before the pathname, because the pathname's encoder and options
  // depend on whether the protocol can match a special scheme.
  const bool special = matches_a_special_scheme(p.components_[static_cast<std::size_t>(UrlComponent::Protocol)]);
  if (special) {
    // With '/' as both delimiter and prefix, "/:id" matches a single non-empty segment. An opaque
    // pathname has no delimiter, so its groups may span '/'.
    TRY(set(UrlComponent::Pathname, canonical_pathname, Options{'/', '/'}));
  } else {
    TRY(set(UrlComponent::Pathname, canonical_opaque_pathname, none));
  }
  TRY(set(UrlComponent::Search, canonical_search, none));
  TRY(set(UrlComponent::Hash, canonical_hash, none));
  return p;
}

// Each component is matched against the address's value at the same index. Matching stops at the
// first component that fails.
bool UrlPattern::test(const UrlComponents& address) const {
  for (std::size_t i = 0; i < kUrlComponentCount; ++i)
    if (!component_matches(components_[i], address.values[i])) return false;
  return true;
}

// Records each component's input and its groups in order. One failing component makes the whole
// result empty.
std::optional<UrlPatternMatch> UrlPattern::exec(const UrlComponents& address) const {
  UrlPatternMatch m;
  for (std::size_t i = 0; i < kUrlComponentCount; ++i) {
    m.components[i].input = address.values[i];
    if (!component_matches(components_[i], address.values[i], &m.components[i].groups)) return std::nullopt;
  }
  return m;
}

}  // namespace tallywren
