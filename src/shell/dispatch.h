#pragma once
// Page-call dispatch: the call key, then the access-control record, then the command group.
// Platform-free; the backend's two roads (custom protocol and message) both end here.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/access_control.h"
#include "app_context/url.h"
#include "main/runtime.h"
#include "shell/command_group.h"
#include "shell/page_call.h"

namespace twine {

// The shell's own pages are served from "twine" at "localhost" on every platform; how the
// engine spells that address differs, and the backend of the platform picks the style.
inline constexpr std::string_view kShellLocalName = "twine";
inline constexpr std::string_view kLocalHostName = "localhost";

class LocalAddressing {
 public:
  // WebKitGTK: the shell's pages at "twine://localhost", a custom scheme s at "s://localhost".
  static LocalAddressing own_scheme() { return LocalAddressing(Style::OwnScheme); }
  // WebView2: "http://twine.localhost" ("https" for an https page), a custom scheme s at
  // "http(s)://s.localhost".
  static LocalAddressing http_subdomain() { return LocalAddressing(Style::HttpSubdomain); }

  // Whether `page` is served by the shell itself or by one of its custom schemes.
  bool serves(const tallywren::Url& page, const std::vector<std::string>& custom_schemes) const;

 private:
  enum class Style { OwnScheme, HttpSubdomain };
  explicit LocalAddressing(Style s) : style_(s) {}
  Style style_;
};

// The client's own command handler: true when it took the call (and answers it itself).
using ClientCommandHandler = std::function<bool(const PageCall&)>;
inline bool decline_every_call(const PageCall&) { return false; }

struct DispatchEnvironment {
  std::string_view call_key;                       // this run's key
  std::mutex& access_lock;                         // the one lock on the record
  const tallywren::AccessControl& access_control;
  std::optional<tallywren::Url> frontend_url;      // its own pages are local
  LocalAddressing local;
  std::vector<std::string> custom_schemes;         // registered custom URI schemes
  std::function<const CommandGroupDefinition*(const std::string& name)> find_group;
  ClientCommandHandler client_handler = decline_every_call;
  std::function<void(std::string_view)> write_error_line = tallywren::rt::print_error_line;
};

// Equal length, then every byte, without stopping at the first difference.
bool keys_match(std::string_view received, std::string_view expected);

// Both roads ask this before they read anything else of a call: true for this run's key;
// otherwise one line on standard error (the received key bounded and masked) and false.
bool admit_call_key(std::string_view received, std::string_view run_key,
                    const std::function<void(std::string_view)>& write_error_line);

// The answer to send back; nothing when the call is dropped (wrong key) or the client's
// own handler took it.
std::optional<CallAnswer> dispatch_page_message(const PageCall& call, const DispatchEnvironment& env);

}  // namespace twine
