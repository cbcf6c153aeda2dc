#pragma once
// What both page-call targets dispatch against: this client's record and groups, and a
// fixed key that the seed corpus carries, so that inputs reach past the key check.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "app_context/permission_catalog.h"
#include "shell/builtin_groups.h"
#include "shell/channel.h"
#include "shell/dispatch.h"
#include "shell/ipc_protocol.h"

namespace twfuzz {

inline constexpr std::string_view kKey = "0123456789abcdefghij";
inline constexpr std::string_view kFrontEnd = "https://app.tallywren.com/desktop";

struct PageShell {
  std::mutex lock;
  tallywren::AccessControl acl = tallywren::make_access_control(tallywren::build_permission_catalog());
  std::vector<twine::CommandGroupDefinition> groups;
  twine::WindowRecord window;

  PageShell() {
    window.label = "main";
    groups = twine::builtin_group_handlers();
    groups.push_back(twine::channel_group_definition(std::make_shared<twine::ChannelDataQueue>()));
  }

  twine::DispatchEnvironment env() {
    return twine::DispatchEnvironment{
        .access_lock = lock,
        .access_control = acl,
        .frontend_url = tallywren::parse_url(kFrontEnd).value(),
        .local = twine::LocalAddressing::own_scheme(),
        .custom_schemes = {},
        .find_group = [this](const std::string& name) -> const twine::CommandGroupDefinition* {
          for (const auto& g : groups)
            if (g.name == name) return &g;
          return nullptr;
        },
    };
  }

  // Both roads as the loop runs them: the key first, then dispatch for the window.
  twine::CallHandler handler() {
    return twine::CallHandler{
        .run_key = kKey,
        .drops = drops,
        .window = &window,
        .dispatch = [this](const twine::WindowRecord& from,
                           twine::AdmittedCall call) { return twine::dispatch_page_message(call, env(), &from); },
    };
  }

  twine::DropLog drops{nullptr};
};

// Built once: the record does not change between calls.
inline PageShell& page_shell() {
  static PageShell* shell = new PageShell();
  return *shell;
}

}  // namespace twfuzz
