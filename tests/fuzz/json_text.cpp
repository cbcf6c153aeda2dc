// The JSON reader that every outside text passes, against nlohmann's. A text the scan
// accepts is JSON, and JSON within the depth bound is accepted, where two things nlohmann
// refuses count as JSON: a lone surrogate escape (it reads as U+FFFD) and a number past a
// double's range (nlohmann's error 406; the scan takes numbers as text). nlohmann's reader
// ends its input at a NUL byte, so it is no judge of a text that holds one.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace {

using tallywren::JsonFault;
using tallywren::JsonScan;

constexpr int kNumberOverflow = 406;

// nlohmann's verdict on a text, and the keys of its top-level object in order, repeats kept.
class Verdict : public nlohmann::json_sax<nlohmann::json> {
 public:
  int error = 0;  // the id of the error that stopped the reading, 0 when none did
  std::vector<std::string> keys;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (open_.size() == 1 && open_[0]) keys.push_back(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.id;
    return false;
  }

 private:
  std::vector<bool> open_;  // true for an object
  bool open(bool object) {
    open_.push_back(object);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
};

Verdict read(const std::string& text) {
  Verdict v;
  if (!nlohmann::json::sax_parse(text, &v) && v.error == 0) v.error = -1;
  return v;
}

// The text with every run of digits outside its strings cut to its first two digits. The
// grammar does not see the cut (a leading zero stays, a run never ends too soon), and no
// number is left that a double cannot hold.
std::string within_range(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    in_string = c == '"';
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run <= 2) out.push_back(c);
  }
  return out;
}

std::size_t offset(std::string_view span, const std::string& text) {
  return static_cast<std::size_t>(span.data() - text.data());
}

// Two scans of two texts of one length agree: fault, message, top and member offsets.
bool same_scan(const JsonScan& a, const std::string& a_text, const JsonScan& b, const std::string& b_text) {
  if (a.fault != b.fault || a.message != b.message || a.top != b.top || a.members.size() != b.members.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    const auto &x = a.members[i], &y = b.members[i];
    if (offset(x.key, a_text) != offset(y.key, b_text) || x.key.size() != y.key.size() ||
        offset(x.value, a_text) != offset(y.value, b_text) || x.value.size() != y.value.size()) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  const JsonScan view = tallywren::scan_json_view(original);
  std::string text = original;
  const JsonScan in_place = tallywren::scan_json_text(text);

  // One scanner: the in-place scan is the view scan, and leaves the repaired text.
  if (!same_scan(view, original, in_place, text)) __builtin_trap();
  std::string repaired = original;
  tallywren::replace_lone_surrogates(repaired);
  if (text != (view.lone_surrogates ? repaired : original)) __builtin_trap();
  if (view.fault != JsonFault::Syntax && text != repaired) __builtin_trap();
  // The repair leaves no lone surrogate and moves nothing.
  const JsonScan again = tallywren::scan_json_view(repaired);
  if (again.lone_surrogates || !same_scan(view, original, again, repaired)) __builtin_trap();

  if (original.find('\0') != std::string::npos) {
    if (view.fault != JsonFault::Syntax) __builtin_trap();  // a NUL byte stands nowhere in a JSON text
    return 0;
  }

  const Verdict cut = read(within_range(repaired));
  const bool json = cut.error == 0;
  // The cut changes nlohmann's verdict only where a number was past a double's range.
  if (const int direct = read(repaired).error; direct != kNumberOverflow && (direct == 0) != json) __builtin_trap();
  if ((view.fault != JsonFault::Syntax) != json) __builtin_trap();
  if (!json) return 0;

  // A scan for named members finds, of each, what the whole scan finds.
  if (!view.members.empty()) {
    const std::string first = tallywren::decode_json_string(view.members.front().key);
    const std::string_view wanted[] = {first, "cmd", "__TWINE_INVOKE_KEY__"};
    const JsonScan named = tallywren::scan_json_view(original, tallywren::kJsonMaxDepth, wanted);
    if (named.fault != view.fault || named.members.size() > std::size(wanted)) __builtin_trap();
    for (std::string_view name : wanted) {
      const tallywren::JsonMember *w = view.member(name), *n = named.member(name);
      if ((w == nullptr) != (n == nullptr) || (w && (w->key.data() != n->key.data() || w->value != n->value))) {
        __builtin_trap();
      }
    }
  }

  // The members are the object's own, in order, each value a JSON text by itself.
  if (view.top != '{' ? !view.members.empty() : view.members.size() != cut.keys.size()) __builtin_trap();
  const std::size_t bound = size % 13;
  std::size_t end = 0;
  for (std::size_t i = 0; i < view.members.size(); ++i) {
    const tallywren::JsonMember& m = view.members[i];
    if (offset(m.key, original) < end || m.key.size() < 2 || m.key.front() != '"' || m.value.empty()) __builtin_trap();
    end = offset(m.value, original) + m.value.size();
    const std::string key = tallywren::decode_json_string(m.key);
    if (key != cut.keys[i]) __builtin_trap();
    const std::string prefix = tallywren::decode_json_string(m.key, bound);
    if (prefix.size() > bound || key.compare(0, prefix.size(), prefix) != 0) __builtin_trap();
    if (prefix.size() < key.size() && prefix.size() + 4 <= bound) __builtin_trap();
    std::string value(m.value);
    tallywren::replace_lone_surrogates(value);
    if (read(within_range(value)).error != 0) __builtin_trap();
  }
  return 0;
}
