#include "main/startup.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "main/runtime.h"
#include "shell/bridge.h"
#include "shell/shell.h"

namespace tallywren {
namespace {

// The failure of the context build, carried back opaque; main never inspects it.
struct FailurePayload {
  std::string message;
};

// One-shot result cell shared by main and the app-context thread.
struct AppContextSlot {
  std::atomic<std::size_t> holders{1};
  std::variant<std::monostate, AppContext, FailurePayload> cell;
};

// One holder's reference to the slot; the last one released frees it.
class SlotRef {
 public:
  explicit SlotRef(AppContextSlot* slot) : slot_(slot) {}
  SlotRef(SlotRef&& o) noexcept : slot_(std::exchange(o.slot_, nullptr)) {}
  SlotRef(const SlotRef&) = delete;
  SlotRef& operator=(const SlotRef&) = delete;
  ~SlotRef() { release(); }

  SlotRef share() const {
    slot_->holders.fetch_add(1, std::memory_order_relaxed);
    return SlotRef(slot_);
  }
  void release() {
    if (slot_ && slot_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete slot_;
    slot_ = nullptr;
  }
  AppContextSlot* operator->() const { return slot_; }
  bool unique() const { return slot_->holders.load(std::memory_order_acquire) == 1; }

 private:
  AppContextSlot* slot_;
};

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
  try {
    outcome.emplace<AppContext>(enter_build_app_context(build, std::move(assets)));
  } catch (const rt::FatalUnwind& f) {
    outcome.emplace<FailurePayload>(FailurePayload{f.message});
  } catch (const std::exception& e) {
    rt::print_error_line(rt::fatal_header(std::source_location::current()));
    rt::print_error_line(e.what());
    outcome.emplace<FailurePayload>(FailurePayload{e.what()});
  } catch (...) {
    outcome.emplace<FailurePayload>(FailurePayload{"unknown failure"});
  }
  slot->cell = std::move(outcome);
  slot.release();
}

// The runtime's thread start for the app-context thread.
void app_context_thread_start(void* arg) {
  std::unique_ptr<StartPackage> box(static_cast<StartPackage*>(arg));
  std::string name = box->identity.name.value_or("");
  rt::register_current_thread(std::move(box->identity));
  os::set_thread_name(name);
  AssetTable assets = std::move(box->assets);
  SlotRef slot = std::move(box->slot);
  auto build = box->build_context;
  box.reset();
  os::prepare_thread(name);
  app_context_thread_body(std::move(assets), std::move(slot), build);
}

}  // namespace

AppContext build_context_on_thread(const StartupSeams& seams) {
  AssetTable assets = make_empty_asset_table();

  rt::ThreadIdentity identity{rt::next_thread_id(), std::string(kAppContextThreadName)};
  SlotRef slot(new AppContextSlot());
  auto package = std::make_unique<StartPackage>(
      StartPackage{std::move(identity), std::move(assets), slot.share(), seams.build_context});

  os::SpawnResult spawned = seams.spawn(kAppContextStack, &app_context_thread_start, package.get());
  if (!spawned.ok) {
    package.reset();
    slot.release();
    rt::fatal_error("unable to create thread with 8MiB stack: " + spawned.error.debug());
  }
  package.release();  // owned by the thread now

  os::SystemError join_error;
  if (!os::join_thread(spawned.handle, join_error)) {
    rt::fatal_error("failed to join on thread: " + join_error.text + " (os error " +
                    std::to_string(join_error.code) + ")");
  }
  if (!slot.unique()) rt::fatal_error("threads should not terminate unexpectedly");

  auto content = std::exchange(slot->cell, std::monostate{});
  slot.release();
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

  auto shell = twine::build_shell(std::move(builder), std::move(context));
  if (!shell) rt::fatal_error("error while running Tallywren Desktop: " + shell.error().debug());
  twine::run_shell(std::move(shell).value());
}

}  // namespace tallywren
