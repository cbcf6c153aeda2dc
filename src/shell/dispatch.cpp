#include "shell/dispatch.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "shell/channel.h"

namespace twine {
namespace {

constexpr std::string_view kGroupPrefix = "plugin:";

// A refusal as a JSON text value; bytes that are not UTF-8 become U+FFFD instead of failing.
CallAnswer refusal(const std::string& message) { return CallAnswer::error_text(message); }

// Whether `address` is written exactly as the front end's own origin, alone or followed by a
// path, query or fragment: then a URL parser could only find the front end's scheme, host and
// port in it, and every call of the front end is spared the parse. Anything else is parsed.
bool spelled_as_frontend_origin(std::string_view address, const std::optional<tallywren::Url>& frontend) {
  if (!frontend || !frontend->host || (frontend->scheme != "http" && frontend->scheme != "https")) return false;
  auto take = [&](std::string_view part) {
    if (!address.starts_with(part)) return false;
    address.remove_prefix(part.size());
    return true;
  };
  if (!take(frontend->scheme) || !take("://") || !take(*frontend->host)) return false;
  if (frontend->port) {
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *frontend->port);
    if (ec != std::errc() || !take(":") || !take(std::string_view(digits, static_cast<std::size_t>(end - digits))))
      return false;
  }
  return address.empty() || address.front() == '/' || address.front() == '?' || address.front() == '#';
}

tallywren::PageOrigin classify(const PageCall& call, const DispatchEnvironment& env) {
  if (!call.page_address) return tallywren::RemotePage{};
  if (spelled_as_frontend_origin(*call.page_address, env.frontend_url)) return tallywren::LocalPage{};
  auto parsed = tallywren::parse_url(*call.page_address);
  if (!parsed) return tallywren::RemotePage{};
  const tallywren::Url& page = *parsed;
  if (env.local.serves(page, env.custom_schemes)) return tallywren::LocalPage{};
  const auto& fe = env.frontend_url;
  if (fe && fe->scheme == page.scheme && fe->host == page.host && fe->port == page.port) return tallywren::LocalPage{};
  return tallywren::RemotePage{std::move(*parsed)};
}

struct SplitCommand {
  bool in_group = false;
  std::string group;
  std::string name;
};

SplitCommand split(const std::string& command) {
  if (!command.starts_with(kGroupPrefix)) return {false, {}, command};
  const std::string rest = command.substr(kGroupPrefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string::npos) return {true, rest, {}};
  const std::size_t second = rest.find('|', bar + 1);
  return {true, rest.substr(0, bar),
          rest.substr(bar + 1, second == std::string::npos ? std::string::npos : second - bar - 1)};
}

}  // namespace

tallywren::Url LocalAddressing::origin() const {
  std::string text;
  switch (style_) {
    case Style::OwnScheme: text = std::string(kShellLocalName) + "://" + std::string(kLocalHostName) + "/"; break;
    case Style::HttpSubdomain:
      text = "http://" + std::string(kShellLocalName) + "." + std::string(kLocalHostName) + "/";
      break;
  }
  auto url = tallywren::parse_url(text);
  if (!url) tallywren::rt::unexpected_error(url.error().message);
  return std::move(url).value();
}

bool LocalAddressing::serves(const tallywren::Url& page, const std::vector<std::string>& custom_schemes) const {
  if (!page.host) return false;
  const std::string& host = *page.host;
  auto is_custom = [&](std::string_view name) {
    return std::find(custom_schemes.begin(), custom_schemes.end(), name) != custom_schemes.end();
  };
  switch (style_) {
    case Style::OwnScheme: return host == kLocalHostName && (page.scheme == kShellLocalName || is_custom(page.scheme));
    case Style::HttpSubdomain: {
      if (page.scheme != "http" && page.scheme != "https") return false;
      const std::string suffix = "." + std::string(kLocalHostName);
      if (!host.ends_with(suffix)) return false;
      const std::string_view name = std::string_view(host).substr(0, host.size() - suffix.size());
      return name == kShellLocalName || is_custom(name);
    }
  }
  return false;
}

std::optional<CallAnswer> dispatch_page_message(const AdmittedCall& admitted, const DispatchEnvironment& env,
                                                const WindowRecord* window) {
  const PageCall& call = admitted.call;
  // 1. Who is calling.
  const tallywren::PageOrigin origin = classify(call, env);
  const bool remote = std::holds_alternative<tallywren::RemotePage>(origin);

  // 3. The record, under its one lock, for the lookups and the flag only.
  std::optional<std::vector<tallywren::CommandGrant>> grants;
  bool app_permissions = false;
  {
    std::lock_guard lock(env.access_lock);
    // The window's own lock, inside the record's, for the label (one web view per window).
    const std::string label = window ? read_window_label(*window) : std::string();
    grants = tallywren::resolve_call_grants(env.access_control, call.command, label, label, origin);
    app_permissions = env.access_control.has_app_permissions;
  }

  // 4. "plugin:<group>|<command>" or a command of the client itself.
  const SplitCommand cmd = split(call.command);

  // 5. The gate; the channel fetch command passes without a grant.
  if ((cmd.in_group || app_permissions || remote) && call.command != kChannelFetchCommand && !grants)
    return refusal("Command " + call.command + " not allowed by ACL");

  // 6. The group, which sees the command name alone.
  if (cmd.in_group) {
    const CommandGroupDefinition* group = env.find_group ? env.find_group(cmd.group) : nullptr;
    if (!group) return refusal("plugin " + cmd.group + " not found");
    if (!group->recognises || !group->handle || !group->recognises(cmd.name))
      return refusal("Command " + cmd.name + " not found");
    return group->handle(cmd.name, call);
  }

  // 7. The client's own handler, which takes nothing in this client.
  if (env.client_handler && env.client_handler(call)) return std::nullopt;
  return refusal("Command " + call.command + " not found");
}

}  // namespace twine
