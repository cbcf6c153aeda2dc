#include "main/startup.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "base/runtime.h"
#include "main/client_backend.h"
#include "shell/bridge.h"
#include "shell/shell.h"

namespace tallywren {
namespace {

// The failure of the context build, carried back opaque; main never inspects it.
struct FailurePayload {
  std::string message;
};

// One-shot result cell shared by main and the app-context thread; the last holder frees it.
struct AppContextSlot {
  std::variant<std::monostate, AppContext, FailurePayload> cell;
};
using SlotRef = std::shared_ptr<AppContextSlot>;

// What the app-context thread starts with; its own from the start.
struct StartPackage {
  rt::ThreadIdentity identity;
  AssetTable assets;
  SlotRef slot;
  AppContext (*build_context)(AssetTable);
};

AppContext enter_build_app_context(AppContext (*build)(AssetTable), AssetTable assets) {
  return build(std::move(assets));
}

void app_context_thread_body(AssetTable assets, SlotRef slot, AppContext (*build)(AssetTable)) {
  std::variant<std::monostate, AppContext, FailurePayload> outcome;
  // Reported on this thread, under its name; carried back opaque.
  if (auto stop =
          rt::catch_failure([&] { outcome.emplace<AppContext>(enter_build_app_context(build, std::move(assets))); })) {
    outcome.emplace<FailurePayload>(FailurePayload{std::move(stop->message)});
  }
  slot->cell = std::move(outcome);
  slot.reset();
}

// The app-context thread, from its start.
void app_context_thread_start(StartPackage package) {
  rt::begin_thread(std::move(package.identity));
  app_context_thread_body(std::move(package.assets), std::move(package.slot), package.build_context);
}

// The fatal stop for a failure of the shell: a stop with its own text as it stands, any other
// error under the header of what failed.
[[noreturn]] void stop(const twine::ShellError& error, std::string_view header) {
  if (error.kind == twine::ShellErrorKind::Stop) rt::fatal_error(error.details);
  rt::fatal_error(std::string(header) + error.debug());
}

}  // namespace

AppContext build_context_on_thread(const StartupSeams& seams) {
  AssetTable assets = make_empty_asset_table();

  rt::ThreadIdentity identity{rt::next_thread_id(), std::string(kAppContextThreadName)};
  SlotRef slot = std::make_shared<AppContextSlot>();
  auto body = os::thread_body(
      [package = StartPackage{std::move(identity), std::move(assets), slot, seams.build_context}]() mutable {
        app_context_thread_start(std::move(package));
      });

  auto spawned = seams.spawn(kAppContextStack, std::move(body));
  if (!spawned) {
    slot.reset();
    rt::fatal_error("unable to create thread with 8MiB stack: " + spawned.error().debug());
  }
  if (auto joined = os::join_thread(*spawned); !joined) {
    rt::fatal_error("failed to join on thread: " + joined.error().text + " (os error " +
                    std::to_string(joined.error().code) + ")");
  }
  if (slot.use_count() != 1) rt::fatal_error("threads should not terminate unexpectedly");

  auto content = std::exchange(slot->cell, std::monostate{});
  slot.reset();
  if (std::holds_alternative<std::monostate>(content)) {
    rt::missing_value("the app-context result cell is empty");
  }
  if (std::holds_alternative<FailurePayload>(content)) {
    rt::print_error_line(kContextFailedNotice);
    rt::exit_process(101);
  }
  return std::move(std::get<AppContext>(content));
}

void client_main(const StartupSeams& seams) {
  std::string call_key = twine::make_call_key();
  std::string bridge_script = twine::render_bridge_script(std::string(call_key));
  twine::ShellBuilder builder = twine::default_shell_builder(std::move(call_key), std::move(bridge_script));
  if (seams.observe_call) builder.call_observer = seams.observe_call;
  if (seams.adjust_builder) seams.adjust_builder(builder);

  AppContext context = build_context_on_thread(seams);

  auto shell = twine::build_shell(std::move(builder), std::move(context), make_client_backend());
  if (!shell) stop(shell.error(), "error while running Tallywren Desktop: ");
  // Returns only when the loop could not be set up.
  stop(twine::run_shell(std::move(shell).value()).error(), "");
}

}  // namespace tallywren
