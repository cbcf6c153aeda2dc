#pragma once
// What the portable code needs of the operating system. One implementation per OS under
// os/<os>/; nothing here names an OS symbol.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace tallywren::os {

// A system error in the form that fatal messages show.
struct SystemError {
  int code = 0;
  std::string kind;           // a short class name such as "WouldBlock"
  std::string text;           // the system's own message
  std::string debug() const;  // code, kind and text
};

// Fills `out` from the system's cryptographic random source; never fails.
void random_bytes(std::span<std::uint8_t> out);

// Raw write to standard error; errors (closed, broken pipe) are ignored.
void write_stderr(std::string_view text);

// Process-level set-up done by the start routine before main: ignore SIGPIPE, etc.
void prepare_process();
// Puts the stack-overflow report back in front of fault handlers that a library installed
// after the start routine, handing every other fault on to them. For a backend, once its
// engine has installed its own. True once there is nothing left to take back later: on Linux,
// when a library's handler was found in front and taken back; on Windows, always.
bool reclaim_fault_handlers();
// Per-thread set-up for every thread we run: the stack guarantee and stack-overflow detection,
// whose line names the thread as given, with its runtime id. Naming the thread itself is
// set_thread_name's.
void prepare_thread(std::string_view name_or_empty, std::uint64_t runtime_id);
// Names the calling thread as the system sees it (the system may keep a prefix only). Where
// the main thread's name is the process's own (Linux), the main thread keeps it.
void set_thread_name(std::string_view name);
// Reads the calling thread's name as the system shows it.
std::string thread_system_name();

// A thread with a given stack reservation.
struct ThreadHandle {
  std::uintptr_t native = 0;
};
// What a new thread runs. The thread owns it from its start; a thread that never started
// releases it with the failed spawn.
class ThreadBody {
 public:
  virtual ~ThreadBody() = default;
  virtual void run() = 0;
};
template <class F>
std::unique_ptr<ThreadBody> thread_body(F f) {
  struct Body final : ThreadBody {
    explicit Body(F g) : f(std::move(g)) {}
    void run() override { f(); }
    F f;
  };
  return std::make_unique<Body>(std::move(f));
}
Result<ThreadHandle, SystemError> spawn_thread(std::size_t stack_reservation, std::unique_ptr<ThreadBody> body);
// Waits without a time-out and releases the handle.
Status<SystemError> join_thread(ThreadHandle handle);

// The C library's aligned blocks; a block goes back through free_aligned_block only.
void* aligned_block(std::size_t alignment, std::size_t size);
void free_aligned_block(void* block);

[[noreturn]] void terminate_process(int code);
// Ends the process at once, without clean-up (memory exhaustion).
[[noreturn]] void fail_fast();

// The running executable's path as recorded at process start.
std::optional<std::string> executable_path();
// Sets a variable of the process environment; the error on failure.
Status<SystemError> set_environment_variable(std::string_view name, std::string_view value);

// True on the process's main thread.
bool is_main_thread();

}  // namespace tallywren::os
