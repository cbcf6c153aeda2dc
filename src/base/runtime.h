#pragma once
// The process runtime: thread identities, the fatal stop, the error-line writer and the
// process exit. Portable; the OS parts live behind os/os.h.
#include <cstdint>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace tallywren::rt {

// Thrown by fatal_error after its report; only the start routine (or a thread body) catches it.
// Unwinding by exception lets every frame release what it owns.
struct FatalUnwind {
  std::string message;
};

// Process-wide runtime thread ids: first id 1, advanced by compare-and-swap, overflow is fatal.
std::uint64_t next_thread_id();

struct ThreadIdentity {
  std::uint64_t id = 0;
  std::optional<std::string> name;
};

// The calling thread's identity (nullptr before registration).
const ThreadIdentity* current_thread();
// Registers the calling thread; a thread that already carries an identity is fatal.
void register_current_thread(ThreadIdentity identity);
// The first step of every thread we start: registers it, gives it its name as the system
// shows it, then the OS's per-thread set-up (stack guarantee, overflow detection).
void begin_thread(ThreadIdentity identity);

// Writes the header line (thread name or "<unnamed>", runtime id, file:line:column) and the
// message to standard error, then unwinds with FatalUnwind.
[[noreturn]] void fatal_error(std::string_view message, std::source_location where = std::source_location::current());

// The runtime's stops for a value that a literal or an invariant guaranteed.
[[noreturn]] void unexpected_error(std::string_view error,
                                   std::source_location where = std::source_location::current());
[[noreturn]] void missing_value(std::string_view what, std::source_location where = std::source_location::current());

// The header line alone, also used by the thread body that reports a failure it caught.
std::string fatal_header(std::source_location where);

// Runs `f`. A failure that unwinds out of it comes back as the fatal stop to raise again or to
// carry elsewhere, reported once: a fatal stop was reported where it happened, any other
// exception is reported here, with the place of the catch.
template <class F>
std::optional<FatalUnwind> catch_failure(F&& f, std::source_location where = std::source_location::current()) noexcept;

// One line on standard error; silently lost when standard error is closed or gone.
void print_error_line(std::string_view text);

// Runs the runtime's clean-up once, then ends the process with `code`.
[[noreturn]] void exit_process(int code);
void run_cleanup_once();

// Start routine: runtime set-up of the main thread, then `entry` under the fatal catch.
// Returns the process exit code (101 after a fatal stop).
int start_routine(void (*entry)());

void report_failure(std::string_view message, std::source_location where);

template <class F>
std::optional<FatalUnwind> catch_failure(F&& f, std::source_location where) noexcept {
  try {
    f();
    return std::nullopt;
  } catch (const FatalUnwind& stop) {
    return stop;
  } catch (const std::exception& e) {
    report_failure(e.what(), where);
    return FatalUnwind{e.what()};
  } catch (...) {
    report_failure("an exception of unknown type", where);
    return FatalUnwind{"an exception of unknown type"};
  }
}

// The outermost frame of our own code on the main thread.
template <class F>
auto enter_main(F&& f) -> decltype(f()) {
  return f();
}

}  // namespace tallywren::rt
