#include "shell/command_line.h"

#include <type_traits>

namespace twine {
namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kBackslash = u'\\';

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> parse_windows_command_line(std::u16string_view line, std::u16string exe_path) {
  if (line.empty()) return {std::move(exe_path)};

  std::vector<std::u16string> args;
  std::size_t i = 0;
  const std::size_t end = line.size();

  // The program name: no escapes, a quote only toggles quoting.
  std::u16string current;
  bool quoted = false;
  for (; i < end; ++i) {
    const char16_t c = line[i];
    if (c == kQuote) {
      quoted = !quoted;
    } else if (is_blank(c) && !quoted) {
      break;
    } else {
      current.push_back(c);
    }
  }
  args.push_back(std::move(current));
  current.clear();
  while (i < end && is_blank(line[i])) ++i;

  quoted = false;
  while (i < end) {
    const char16_t c = line[i];
    if (is_blank(c) && !quoted) {
      args.push_back(std::move(current));
      current.clear();
      while (i < end && is_blank(line[i])) ++i;
    } else if (c == kBackslash) {
      std::size_t run = 0;
      while (i < end && line[i] == kBackslash) ++run, ++i;
      if (i < end && line[i] == kQuote) {
        // 2n backslashes: n of them, and the quote is read next; 2n+1: n and a literal quote.
        current.append(run / 2, kBackslash);
        if (run % 2 == 1) {
          current.push_back(kQuote);
          ++i;
        }
      } else {
        current.append(run, kBackslash);
      }
    } else if (c == kQuote && quoted) {
      if (i + 1 < end && line[i + 1] == kQuote) {
        current.push_back(kQuote);  // "" inside quotes: a literal quote, still quoted
        i += 2;
      } else if (i + 1 == end) {
        break;  // a closing quote at the very end still counts as quoted: the argument stands
      } else {
        quoted = false;
        ++i;
      }
    } else if (c == kQuote) {
      quoted = true;
      ++i;
    } else {
      current.push_back(c);
      ++i;
    }
  }
  if (!current.empty() || quoted) args.push_back(std::move(current));
  return args;
}

namespace {

// Only a system whose strings are UTF-16 hands over one text to split.
template <class OsString>
std::vector<OsString> split_native_text(tallywren::os::NativeCommandLine& native) {
  if constexpr (std::is_same_v<OsString, std::u16string>) {
    return parse_windows_command_line(native.text, std::move(native.executable_path));
  } else {
    return {};
  }
}

}  // namespace

std::vector<tallywren::os::OsString> collect_command_line() {
  tallywren::os::NativeCommandLine native = tallywren::os::native_command_line();
  if (native.arguments) return std::move(*native.arguments);
  return split_native_text<tallywren::os::OsString>(native);
}

}  // namespace twine
