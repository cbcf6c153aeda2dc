#include "shell/admission.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/utf8.h"

namespace twine {
namespace {

// Of a long received key the line shows this many bytes, and its length.
constexpr std::size_t kShownKeyBytes = 64;

// The shown part of the key as the page sent it, as a JSON string on one line, with this
// run's key blotted out should a caller have wrapped it in something else. `head` holds
// the first bytes received (enough to find a copy of the key that starts among the shown
// ones); `received_size` is the length of the whole.
std::string shown_key(std::string_view head, std::size_t received_size, std::string_view run_key) {
  const std::string_view shown = head.substr(0, kShownKeyBytes);
  std::string masked;
  std::size_t from = 0;
  if (!run_key.empty()) {
    // A copy that starts among the shown bytes is blotted out whole.
    for (std::size_t at;
         from < shown.size() && (at = head.find(run_key, from)) != std::string_view::npos && at < shown.size();) {
      masked.append(shown.substr(from, at - from));
      masked.append("<this run's key>");
      from = at + run_key.size();
    }
  }
  if (from < shown.size()) masked.append(shown.substr(from));
  std::string text = nlohmann::json(masked).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  if (received_size > kShownKeyBytes) text += "... (" + std::to_string(received_size) + " bytes)";
  return text;
}

std::optional<CallAdmission> refuse(std::string_view head, std::size_t received_size, std::string_view run_key,
                                    DropLog& drops) {
  drops.write("page call dropped: the call key " + shown_key(head, received_size, run_key) + " is not this run's key");
  return std::nullopt;
}

void append_escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

}  // namespace

DropLog::DropLog(Writer write, Clock now) : write_(std::move(write)), now_(std::move(now)) {}

void DropLog::write(std::string_view line) {
  const auto now = now_();
  if (!window_start_ || now - *window_start_ >= kWindow) {
    window_start_ = now;
    written_ = 0;
    flush();
  }
  if (written_ == kLinesPerWindow) {
    ++held_back_;
    return;
  }
  ++written_;
  if (write_) write_(ascii_line(line));
}

void DropLog::flush() {
  if (held_back_ == 0) return;
  if (write_) write_("held back " + std::to_string(held_back_) + " more drop lines");
  held_back_ = 0;
}

std::string ascii_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    if (c < 0x80) {
      append_escape(out, c);
      ++at;
      continue;
    }
    const std::optional<char32_t> cp = tallywren::utf8::decode_one(text, at);  // moves past it
    if (!cp) {
      append_escape(out, 0xFFFD);
    } else if (*cp > 0xFFFF) {
      const char32_t v = *cp - 0x10000;
      append_escape(out, 0xD800 + (v >> 10));
      append_escape(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_escape(out, *cp);
    }
  }
  return out;
}

bool keys_match(std::string_view received, std::string_view expected) {
  if (received.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff = static_cast<unsigned char>(
        diff | (static_cast<unsigned char>(received[i]) ^ static_cast<unsigned char>(expected[i])));
  return diff == 0;
}

std::optional<CallAdmission> admit_call_key(std::string_view received, std::string_view run_key, DropLog& drops) {
  if (keys_match(received, run_key)) return CallAdmission{};
  return refuse(received.substr(0, kShownKeyBytes + run_key.size()), received.size(), run_key, drops);
}

std::optional<CallAdmission> admit_message_key(std::string_view token, std::string_view run_key, DropLog& drops) {
  const bool is_string = token.size() >= 2 && token.front() == '"';
  const std::string_view inner = is_string ? token.substr(1, token.size() - 2) : std::string_view();
  // The key holds no character that JSON escapes, so its token is the key between quotes; any
  // other token is not it, and is decoded only as far as the line shows it.
  if (keys_match(inner, run_key)) return CallAdmission{};
  const std::string head = is_string ? tallywren::decode_json_string(token, kShownKeyBytes + run_key.size()) : "";
  return refuse(head, inner.size(), run_key, drops);
}

}  // namespace twine
