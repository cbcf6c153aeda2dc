#include "shell/dispatch.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "shell/channel.h"

namespace twine {
namespace {

constexpr std::string_view kGroupPrefix = "plugin:";

// A refusal as a JSON text value; bytes that are not UTF-8 become U+FFFD instead of failing.
CallAnswer refusal(const std::string& message) {
  return CallAnswer::json(false,
                          nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

tallywren::PageOrigin classify(const PageCall& call, const DispatchEnvironment& env) {
  if (!call.page_address) return tallywren::RemotePage{};
  auto parsed = tallywren::parse_url(*call.page_address);
  if (!parsed) return tallywren::RemotePage{};
  const tallywren::Url& page = *parsed;
  if (env.local.serves(page, env.custom_schemes)) return tallywren::LocalPage{};
  const auto& fe = env.frontend_url;
  if (fe && fe->scheme == page.scheme && fe->host == page.host && fe->port == page.port)
    return tallywren::LocalPage{};
  return tallywren::RemotePage{std::move(*parsed)};
}

// Of a long received key the line shows this many bytes, and its length.
constexpr std::size_t kShownKeyBytes = 64;

// The key as the page sent it, on one line, with this run's key blotted out should a
// caller have wrapped it in something else. Only the bytes that are shown are searched.
std::string shown_key(std::string_view received, std::string_view run_key) {
  const std::string_view head = received.substr(0, kShownKeyBytes);
  std::string masked;
  std::size_t from = 0;
  if (!run_key.empty()) {
    // A copy that starts among the shown bytes is blotted out whole.
    const std::string_view window = received.substr(0, kShownKeyBytes + run_key.size() - 1);
    for (std::size_t at; from < head.size() && (at = window.find(run_key, from)) != std::string_view::npos &&
                         at < head.size();) {
      masked.append(head.substr(from, at - from));
      masked.append("<this run's key>");
      from = at + run_key.size();
    }
  }
  if (from < head.size()) masked.append(head.substr(from));
  std::string shown = nlohmann::json(masked).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (received.size() > kShownKeyBytes) shown += "... (" + std::to_string(received.size()) + " bytes)";
  return shown;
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

bool LocalAddressing::serves(const tallywren::Url& page, const std::vector<std::string>& custom_schemes) const {
  if (!page.host) return false;
  const std::string& host = *page.host;
  if (style_ == Style::OwnScheme) {
    if (host != kLocalHostName) return false;
    return page.scheme == kShellLocalName ||
           std::find(custom_schemes.begin(), custom_schemes.end(), page.scheme) != custom_schemes.end();
  }
  const std::string_view local_scheme = page.scheme == "https" ? "https" : "http";
  if (page.scheme != local_scheme) return false;
  const std::string suffix = "." + std::string(kLocalHostName);
  if (!host.ends_with(suffix)) return false;
  const std::string name = host.substr(0, host.size() - suffix.size());
  return name == kShellLocalName || std::find(custom_schemes.begin(), custom_schemes.end(), name) != custom_schemes.end();
}

bool keys_match(std::string_view received, std::string_view expected) {
  if (received.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(received[i]) ^ static_cast<unsigned char>(expected[i]);
  return diff == 0;
}

bool admit_call_key(std::string_view received, std::string_view run_key,
                    const std::function<void(std::string_view)>& write_error_line) {
  if (keys_match(received, run_key)) return true;
  if (write_error_line) {
    write_error_line("page call dropped: the call key " + shown_key(received, run_key) + " is not this run's key");
  }
  return false;
}

std::optional<CallAnswer> dispatch_page_message(const PageCall& call, const DispatchEnvironment& env) {
  // The key, or no answer at all; nothing else of the call is looked at before it.
  if (!admit_call_key(call.key, env.call_key, env.write_error_line)) return std::nullopt;

  // 1. Who is calling.
  const tallywren::PageOrigin origin = classify(call, env);
  const bool remote = std::holds_alternative<tallywren::RemotePage>(origin);

  // 3. The record, under its one lock, for the lookups and the flag only.
  std::optional<std::vector<tallywren::CommandGrant>> grants;
  bool app_permissions = false;
  {
    std::lock_guard lock(env.access_lock);
    grants = tallywren::resolve_call_grants(env.access_control, call.command, call.window_label,
                                            call.webview_label, origin);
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
