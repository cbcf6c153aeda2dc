#pragma once
// The start-up sequence of `main`, with its seams: the context builder, the thread factory
// and test-only hooks (a watcher of page calls, adjustments to the builder). The client links
// the real ones and no hooks; test variants link their own.
#include <cstddef>
#include <memory>

#include "app_context/app_context.h"
#include "os/os.h"
#include "shell/shell.h"

namespace tallywren {

inline constexpr std::size_t kAppContextStack = 8 * 1024 * 1024;
// 32 characters; the system keeps only the first 15 bytes of it.
inline constexpr char kAppContextThreadName[] = "create the generated app context";
// 54 characters, naming our context type.
inline constexpr char kContextFailedNotice[] = "generated tallywren::AppContext failed during creation";

struct StartupSeams {
  AppContext (*build_context)(AssetTable) = &build_app_context;
  Result<os::ThreadHandle, os::SystemError> (*spawn)(std::size_t, std::unique_ptr<os::ThreadBody>) = &os::spawn_thread;
  // Test builds see each call that reaches the shell; the client has no watcher.
  void (*observe_call)(const twine::ReceivedCall&) = nullptr;
  // Test variants only: changes to the readied builder (the client leaves it as it is).
  void (*adjust_builder)(twine::ShellBuilder&) = nullptr;
};

// Step 4 of main: build the context on its own thread and take it back whole.
AppContext build_context_on_thread(const StartupSeams& seams);

// The client's main: never returns.
[[noreturn]] void client_main(const StartupSeams& seams);

}  // namespace tallywren
