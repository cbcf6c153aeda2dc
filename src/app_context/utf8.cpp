/*
 * Decodes and encodes UTF-8. next reads one scalar value or rejects the sequence, and decode
 * (strict), decode_lossy (replacing) and decode_one (one step) all build on it. Every rejection
 * advances by one byte, so lossy decoding emits one U+FFFD per bad byte and never stalls.
 */
#include "app_context/utf8.h"

namespace tallywren::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at `i`; advances `i` past it (one byte when ill-formed).
std::optional<char32_t> next(std::string_view s, std::size_t& i) {
  // Requires i < s.size(); nothing checks it here.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF), or 0xF8 and above, cannot start a sequence.
    ++i;
    return std::nullopt;
  }
  // A sequence cut off by the end of the text, for example E2 82 as the last two bytes.
  if (s.size() - i < len) {
    ++i;
    return std::nullopt;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF, and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += len;
  return cp;
}

}  // namespace

// The caller must keep `at` below text.size().
std::optional<char32_t> decode_one(std::string_view text, std::size_t& at) { return next(text, at); }

std::optional<std::u32string> decode(std::string_view text) {
  std::u32string out;
  // There are never more code points than bytes, so this reserve is enough.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto cp = next(text, i);
    if (!cp) return std::nullopt;
    out.push_back(*cp);
  }
  return out;
}

std::u32string decode_lossy(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next(text, i).value_or(kReplacement));
  return out;
}

// The value range picks one to four bytes; for example, U+20AC becomes E2 82 AC.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  // Only a lower bound, since each code point takes at least one byte.
  out.reserve(text.size());
  for (char32_t c : text) append(out, c);
  return out;
}

}  // namespace tallywren::utf8
