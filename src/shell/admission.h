#pragma once
// Where every page call is admitted: its key compared with this run's before anything else of
// it is read, and the one writer of the lines that what pages send can cause.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/page_call.h"

namespace twine {

// The lines that page input causes on standard error. A page can send without end, so each
// line goes out as printable ASCII alone (everything else as \u escapes) and only a few a
// second; the rest are counted, and the count goes out before the next line that may.
class DropLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Writer = std::function<void(std::string_view line)>;
  static constexpr std::size_t kLinesPerWindow = 5;
  static constexpr std::chrono::seconds kWindow{1};

  explicit DropLog(Writer write, Clock now = &std::chrono::steady_clock::now);
  void write(std::string_view line);
  // The count of what was held back, if anything was: at the loop's end.
  void flush();

 private:
  Writer write_;
  Clock now_;
  std::optional<std::chrono::steady_clock::time_point> window_start_;
  std::size_t written_ = 0;      // in the current window
  std::uint64_t held_back_ = 0;  // since the last count line
};

// A line as the drop log writes it: printable ASCII, every other code point a \u escape
// (UTF-16 pairs above U+FFFF), bytes that are not UTF-8 as \ufffd.
std::string ascii_line(std::string_view text);

// Proof that a call came with this run's key; only admit_call_key makes one.
class CallAdmission {
 private:
  CallAdmission() = default;
  friend std::optional<CallAdmission> admit_call_key(std::string_view, std::string_view, DropLog&);
  friend std::optional<CallAdmission> admit_message_key(std::string_view, std::string_view, DropLog&);
};

// A call past the key: dispatch takes it without looking at the key again.
struct AdmittedCall {
  CallAdmission admission;
  PageCall call;
};

// Equal length, then every byte, without stopping at the first difference.
bool keys_match(std::string_view received, std::string_view expected);

// Both roads ask this before they read anything else of a call. Not this run's key: one drop
// line (the received key bounded, this run's key never shown) and none.
std::optional<CallAdmission> admit_call_key(std::string_view received, std::string_view run_key, DropLog& drops);
// The same for the key field of a message, given as its JSON string token (quotes included)
// or empty when there is none. The token is decoded only as far as the drop line shows it.
std::optional<CallAdmission> admit_message_key(std::string_view token, std::string_view run_key, DropLog& drops);

}  // namespace twine
