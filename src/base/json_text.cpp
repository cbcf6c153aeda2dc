#include "base/json_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/utf8.h"

namespace tallywren {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `at`, or nothing.
std::optional<char32_t> hex4(std::string_view s, std::size_t at) {
  if (at > s.size() || s.size() - at < 4) return std::nullopt;
  char32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = hex_value(s[at + k]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

bool is_high(char32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low(char32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

// A "\u" escape at `at` whose value is a low surrogate.
bool low_escape_at(std::string_view s, std::size_t at) {
  if (at > s.size() || s.size() - at < 6 || s[at] != '\\' || s[at + 1] != 'u') return false;
  auto v = hex4(s, at + 2);
  return v && is_low(*v);
}

// The "\u" escape that starts at `at`, a surrogate pair read as one.
struct UnicodeEscape {
  std::size_t length = 0;  // 0: not four hex digits; 12 for a pair
  char32_t value = 0;      // U+FFFD for a lone surrogate
  bool lone = false;
};

UnicodeEscape unicode_escape_at(std::string_view s, std::size_t at) {
  const auto v = hex4(s, at + 2);
  if (!v) return {};
  if (is_high(*v) && low_escape_at(s, at + 6)) {
    return {12, 0x10000 + ((*v - 0xD800) << 10) + (*hex4(s, at + 8) - 0xDC00), false};
  }
  if (is_high(*v) || is_low(*v)) return {6, 0xFFFD, true};
  return {6, *v, false};
}

constexpr std::string_view kReplacementEscape = "\\ufffd";

std::size_t utf8_length(char32_t v) { return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4; }

// The length of the UTF-8 sequence that `lead` begins, or 1 for a byte that begins none.
std::size_t sequence_length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// Whether the key token (quotes included) reads `name`; an escaped key is decoded only as far
// as it could still be `name`.
bool key_reads(std::string_view token, std::string_view name) {
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == name;
  return decode_json_string(token, name.size() + 1) == name;
}

// The open containers, a bit each (set: an object), so that a text nested without end costs
// an eighth of its length, not its length.
class ContainerStack {
 public:
  void push(bool object) {
    if (size_ % 64 == 0) words_.push_back(0);
    if (object) words_.back() |= std::uint64_t{1} << (size_ % 64);
    ++size_;
  }
  void pop() {
    --size_;
    words_.back() &= ~(std::uint64_t{1} << (size_ % 64));
    if (size_ % 64 == 0) words_.pop_back();
  }
  bool back_is_object() const { return (words_.back() >> ((size_ - 1) % 64)) & 1; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
};

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t max_depth, std::span<const std::string_view> wanted)
      : text_(text), max_depth_(max_depth), wanted_(wanted), slots_(wanted.size(), kNoSlot) {}

  JsonScan run() {
    skip_space();
    if (at_ >= text_.size()) return fail("the text is empty");
    out_.top = text_[at_];
    for (;;) {
      if (!value()) return std::move(out_);
      // After each value: close what is finished, then find the next value.
      for (;;) {
        if (stack_.empty()) {
          skip_space();
          if (at_ < text_.size()) return fail("bytes after the JSON text");
          return std::move(out_);
        }
        end_member();
        skip_space();
        if (at_ >= text_.size()) return fail("the text ends inside a value");
        const char c = text_[at_];
        const bool in_object = stack_.back_is_object();
        if (c == ',') {
          ++at_;
          skip_space();
          if (in_object && !key()) return std::move(out_);
          break;
        }
        if (c == (in_object ? '}' : ']')) {
          ++at_;
          stack_.pop();
          continue;
        }
        return unexpected();
      }
    }
  }

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  std::string_view text_;
  std::size_t max_depth_;
  std::span<const std::string_view> wanted_;  // empty: every member
  std::vector<std::size_t> slots_;            // of each wanted name, its member's index
  std::size_t at_ = 0;
  ContainerStack stack_;
  JsonScan out_;
  bool in_member_ = false;  // a top-level member's value is being read
  std::size_t key_begin_ = 0, key_end_ = 0, value_begin_ = 0;

  bool failed(std::string why) {
    out_.fault = JsonFault::Syntax;
    out_.message = std::move(why) + " at byte " + std::to_string(at_);
    return false;
  }
  JsonScan fail(std::string why) {
    failed(std::move(why));
    return std::move(out_);
  }
  JsonScan unexpected() {
    failed_unexpected();
    return std::move(out_);
  }
  bool failed_unexpected() {
    if (at_ >= text_.size()) return failed("the text ends inside a value");
    return failed(text_[at_] == '\0' ? "a NUL byte" : "an unexpected byte");
  }

  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }

  bool top_object() const { return stack_.size() == 1 && stack_.back_is_object(); }

  void end_member() {
    if (!in_member_ || !top_object()) return;
    in_member_ = false;
    const JsonMember m{text_.substr(key_begin_, key_end_ - key_begin_), text_.substr(value_begin_, at_ - value_begin_)};
    if (wanted_.empty()) {
      out_.members.push_back(m);
      return;
    }
    // Of a wanted name only the last member is kept, which is the one a reader takes.
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
      if (!key_reads(m.key, wanted_[i])) continue;
      if (slots_[i] == kNoSlot) {
        slots_[i] = out_.members.size();
        out_.members.push_back(m);
      } else {
        out_.members[slots_[i]] = m;
      }
      return;
    }
  }

  // A key and its colon; leaves the scanner before the member's value.
  bool key() {
    if (at_ >= text_.size() || text_[at_] != '"') return failed_unexpected();
    const std::size_t begin = at_;
    if (!string()) return false;
    const std::size_t end = at_;
    skip_space();
    if (at_ >= text_.size() || text_[at_] != ':') return failed_unexpected();
    ++at_;
    skip_space();
    if (top_object()) {
      in_member_ = true;
      key_begin_ = begin;
      key_end_ = end;
      value_begin_ = at_;
    }
    return true;
  }

  // One value, or the opening of a container (then its first key or value is read too, and
  // containers may open further before a scalar or an empty container ends the step).
  bool value() {
    for (;;) {
      if (at_ >= text_.size()) return failed("the text ends inside a value");
      const char c = text_[at_];
      if (c == '{' || c == '[') {
        stack_.push(c == '{');
        if (stack_.size() > max_depth_ && out_.fault == JsonFault::None) {
          out_.fault = JsonFault::TooDeep;
          out_.message = "nested more than " + std::to_string(max_depth_) + " levels deep";
        }
        ++at_;
        skip_space();
        const char close = c == '{' ? '}' : ']';
        if (at_ < text_.size() && text_[at_] == close) {
          ++at_;
          stack_.pop();
          return true;
        }
        if (c == '{' && !key()) return false;
        continue;
      }
      if (c == '"') return string();
      if (c == '-' || is_digit(c)) return number();
      for (std::string_view word : {"true", "false", "null"}) {
        if (text_.substr(at_, word.size()) == word) {
          at_ += word.size();
          return true;
        }
      }
      return failed_unexpected();
    }
  }

  bool number() {
    if (text_[at_] == '-') ++at_;
    if (at_ >= text_.size() || !is_digit(text_[at_])) return failed("a malformed number");
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (at_ >= text_.size() || !is_digit(text_[at_])) return failed("a malformed number");
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (at_ >= text_.size() || !is_digit(text_[at_])) return failed("a malformed number");
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    return true;
  }

  bool string() {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == 0) return failed("a NUL byte");
      if (c < 0x20) return failed("a control character in a string");
      if (c >= 0x80) {
        if (!utf8::decode_one(text_, at_)) {
          --at_;  // back onto the byte that is not UTF-8
          return failed("bytes that are not UTF-8");
        }
        continue;
      }
      if (c != '\\') {
        ++at_;
        continue;
      }
      if (at_ + 1 >= text_.size()) return failed("the text ends inside a string");
      const char e = text_[at_ + 1];
      if (e != 'u') {
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return failed("an invalid escape");
        at_ += 2;
        continue;
      }
      const UnicodeEscape u = unicode_escape_at(text_, at_);
      if (u.length == 0) return failed("an invalid escape");
      out_.lone_surrogates = out_.lone_surrogates || u.lone;
      at_ += u.length;
    }
    return failed("the text ends inside a string");
  }
};

}  // namespace

const JsonMember* JsonScan::member(std::string_view name) const {
  const JsonMember* found = nullptr;
  for (const JsonMember& m : members)
    if (key_reads(m.key, name)) found = &m;
  return found;
}

JsonScan scan_json_view(std::string_view text, std::size_t max_depth, std::span<const std::string_view> wanted) {
  return Scanner(text, max_depth, wanted).run();
}

void replace_lone_surrogates(std::string& json) {
  const std::string_view all(json);
  bool in_string = false;
  for (std::size_t at = 0; at < all.size();) {
    const char c = all[at];
    if (c == '"') in_string = !in_string;
    if (!in_string || c != '\\' || at + 1 >= all.size()) {
      ++at;
      continue;
    }
    if (all[at + 1] != 'u') {
      at += 2;
      continue;
    }
    const UnicodeEscape u = unicode_escape_at(all, at);
    if (u.lone) std::copy_n(kReplacementEscape.data(), kReplacementEscape.size(), json.data() + at);
    at += u.length == 0 ? 2 : u.length;
  }
}

JsonScan scan_json_text(std::string& text, std::size_t max_depth) {
  JsonScan scan = scan_json_view(text, max_depth);
  if (scan.lone_surrogates) replace_lone_surrogates(text);
  return scan;
}

std::string decode_json_string(std::string_view token, std::size_t max_bytes) {
  std::string out;
  if (token.size() < 2) return out;
  const std::string_view s = token.substr(1, token.size() - 2);
  // Each step writes at least one byte, so a bound on the output bounds the work.
  out.reserve(std::min(s.size(), max_bytes));
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t room = max_bytes - out.size();
    if (s[i] != '\\' || i + 1 >= s.size()) {
      const std::size_t length = std::min(sequence_length(s[i]), s.size() - i);
      if (length > room) break;
      out.append(s.substr(i, length));
      i += length;
      continue;
    }
    const char e = s[i + 1];
    if (e != 'u') {
      if (room == 0) break;
      switch (e) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default: out.push_back(e); break;  // '"', '\\' and '/'
      }
      i += 2;
      continue;
    }
    UnicodeEscape u = unicode_escape_at(s, i);
    if (u.length == 0) u = {6, 0xFFFD, false};
    if (utf8_length(u.value) > room) break;
    utf8::append(out, u.value);
    i += u.length;
  }
  return out;
}

}  // namespace tallywren
