#pragma once
// Page-call dispatch of an admitted call: the access-control record, then the command group.
// Platform-free; the backend's two roads (custom protocol and message) both end here.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/access_control.h"
#include "base/url/url.h"
#include "os/os_profile.h"
#include "shell/admission.h"
#include "shell/command_group.h"
#include "shell/page_call.h"
#include "shell/window_record.h"

namespace twine {

// The shell's own pages are served from "twine" at "localhost" on every platform; how the
// engine spells that address differs, and the backend of the platform picks the style.
inline constexpr std::string_view kShellLocalName = "twine";
inline constexpr std::string_view kLocalHostName = "localhost";

class LocalAddressing {
 public:
  using Style = tallywren::os::LocalPageStyle;
  explicit LocalAddressing(Style s) : style_(s) {}
  // WebKitGTK: the shell's pages at "twine://localhost", a custom scheme s at "s://localhost".
  static LocalAddressing own_scheme() { return LocalAddressing(Style::OwnScheme); }
  // WebView2: "http://twine.localhost" ("https" for an https page), a custom scheme s at
  // "http(s)://s.localhost".
  static LocalAddressing http_subdomain() { return LocalAddressing(Style::HttpSubdomain); }

  // The shell's own page origin in this style.
  tallywren::Url origin() const;
  // Whether `page` is served by the shell itself or by one of its custom schemes.
  bool serves(const tallywren::Url& page, const std::vector<std::string>& custom_schemes) const;

 private:
  Style style_;
};

// The client's own command handler: true when it took the call (and answers it itself).
using CommandHandler = std::function<bool(const PageCall&)>;
inline bool decline_every_call(const PageCall&) { return false; }

struct DispatchEnvironment {
  std::mutex& access_lock;  // the one lock on the record
  const tallywren::AccessControl& access_control;
  std::optional<tallywren::Url> frontend_url;  // its own pages are local
  LocalAddressing local;
  std::vector<std::string> custom_schemes;  // registered custom URI schemes
  std::function<const CommandGroupDefinition*(const std::string& name)> find_group;
  CommandHandler client_handler = decline_every_call;
};

// The answer to send back for an admitted call of `window` (none: no label); nothing when the
// client's own handler took it.
std::optional<CallAnswer> dispatch_page_message(const AdmittedCall& admitted, const DispatchEnvironment& env,
                                                const WindowRecord* window);

}  // namespace twine
