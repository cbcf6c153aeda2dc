#pragma once
// The start-up sequence of `main`, with its two seams: the context builder and the thread
// factory. The client links the real ones; test variants link failing ones.
#include <cstddef>
#include <memory>

#include "app_context/app_context.h"
#include "os/os.h"

namespace tallywren {

inline constexpr std::size_t kAppContextStack = 8 * 1024 * 1024;
// 32 characters; the system keeps only the first 15 bytes of it.
inline constexpr char kAppContextThreadName[] = "create the generated app context";
// 54 characters, naming our context type.
inline constexpr char kContextFailedNotice[] = "generated tallywren::AppContext failed during creation";

struct StartupSeams {
  AppContext (*build_context)(AssetTable) = &build_app_context;
  Result<os::ThreadHandle, os::SystemError> (*spawn)(std::size_t, std::unique_ptr<os::ThreadBody>) = &os::spawn_thread;
};

// Step 4 of main: build the context on its own thread and take it back whole.
AppContext build_context_on_thread(const StartupSeams& seams);

// The client's main: never returns.
[[noreturn]] void client_main(const StartupSeams& seams);

}  // namespace tallywren
