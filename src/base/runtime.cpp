/*
 * Keeps each thread's runtime identity, the fatal-stop path and the process exit, and replaces the
 * global allocation functions. Ids come from one atomic counter, and each thread stores its
 * identity once in a thread-local slot, which fatal_header reads to label every failure report. A
 * fatal stop is reported by report_failure before FatalUnwind is thrown, so catch_failure passes
 * it on without a second report. start_routine registers the main thread before any OS set-up,
 * runs the entry under catch_failure and flushes output through run_cleanup_once on both exits.
 * Allocation failure bypasses all of this: a stack-formatted line, then os::fail_fast.
 */
#include "base/runtime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "os/os.h"

namespace tallywren::rt {
namespace {

// Holds the last id handed out; 0 means none yet, so the first call returns 1 and id 0 never names
// a registered thread.
std::atomic<std::uint64_t> g_thread_counter{0};
// Set by the first run_cleanup_once, so later calls from exit_process or start_routine do nothing.
std::atomic<bool> g_cleanup_done{false};
// Released when its thread ends.
thread_local std::optional<ThreadIdentity> t_identity;

}  // namespace

std::uint64_t next_thread_id() {
  // Relaxed order is enough because only the counter's own value must be unique; nothing else is
  // published with it.
  std::uint64_t current = g_thread_counter.load(std::memory_order_relaxed);
  for (;;) {
    // Checked before the increment, so the counter never wraps to 0 and never hands out an id
    // twice.
    if (current == std::numeric_limits<std::uint64_t>::max()) {
      // No identity can be handed out any more; this cannot unwind meaningfully.
      print_error_line("fatal runtime error: thread id counter exhausted");
      os::fail_fast();
    }
    // On a lost race or a spurious failure, compare_exchange_weak reloads current, and the loop
    // retries with the new value.
    if (g_thread_counter.compare_exchange_weak(current, current + 1, std::memory_order_relaxed)) {
      return current + 1;
    }
  }
}

const ThreadIdentity* current_thread() { return t_identity ? &*t_identity : nullptr; }

void register_current_thread(ThreadIdentity identity) {
  if (t_identity) {
    print_error_line("fatal runtime error: thread already has an identity");
    os::fail_fast();
  }
  t_identity = std::move(identity);
}

void begin_thread(ThreadIdentity identity) {
  // The id and name are copied out first, because the identity is moved into the thread-local slot
  // on the next line.
  const std::uint64_t id = identity.id;
  const std::string name = identity.name.value_or("");
  register_current_thread(std::move(identity));
  // An unnamed thread keeps the system's default name, but prepare_thread still gets the empty
  // name and the id.
  if (!name.empty()) os::set_thread_name(name);
  os::prepare_thread(name, id);
}

std::string fatal_header(std::source_location where) {
  const ThreadIdentity* self = current_thread();
  // For example, the main thread with id 1 gives "thread 'main' (1) stopped at src/app.cpp:12:7:";
  // before registration the name is <unnamed> and the id is 0.
  std::string name = (self && self->name) ? *self->name : std::string("<unnamed>");
  std::uint64_t id = self ? self->id : 0;
  return "thread '" + name + "' (" + std::to_string(id) + ") stopped at " + where.file_name() + ":" +
         std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":";
}

void fatal_error(std::string_view message, std::source_location where) {
  // Reported before the throw, so the header carries the place of the failure, not the place of
  // the catch.
  report_failure(message, where);
  throw FatalUnwind{std::string(message)};
}

void unexpected_error(std::string_view error, std::source_location where) {
  fatal_error("unexpected error value: " + std::string(error), where);
}

void missing_value(std::string_view what, std::source_location where) {
  fatal_error("missing value: " + std::string(what), where);
}

void report_failure(std::string_view message, std::source_location where) {
  print_error_line(fatal_header(where));
  print_error_line(message);
}

void print_error_line(std::string_view text) {
  // The text and newline are joined so that os::write_stderr gets the whole line in one call.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  os::write_stderr(line);
}

void run_cleanup_once() {
  // exchange returns the previous value, so only the first caller flushes, even across threads.
  if (g_cleanup_done.exchange(true)) return;
  std::fflush(nullptr);
}

void exit_process(int code) {
  run_cleanup_once();
  os::terminate_process(code);
}

int start_routine(void (*entry)()) {
  // The id first, so that the overflow handler never sees the main thread without one.
  register_current_thread(ThreadIdentity{next_thread_id(), std::string("main")});
  os::prepare_process();
  os::prepare_thread("main", current_thread()->id);
  os::set_thread_name("main");
  // The payload of a stop is dropped: its report was written where it happened.
  if (catch_failure([&] { enter_main(entry); })) {
    // Both exits flush; 101 marks a fatal stop and 0 a normal return.
    run_cleanup_once();
    return 101;
  }
  run_cleanup_once();
  return 0;
}

}  // namespace tallywren::rt

// ---- Allocation failure: a line on standard error, then the process ends at once. ----
// Replacing the global allocation functions keeps this path out of every caller's hands:
// nothing unwinds, no clean-up runs, and the exit is not the fatal stop's 101.
namespace {

[[noreturn]] void allocation_failed(std::size_t size) {
  // Formatting without the heap: the heap just failed.
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "memory allocation of %zu bytes failed\n", size);
  // A negative n means formatting failed, and then nothing is written before the process ends.
  if (n > 0) tallywren::os::write_stderr(std::string_view(buf, static_cast<std::size_t>(n)));
  tallywren::os::fail_fast();
}

void* checked_alloc(std::size_t size) {
  // A zero-byte request still takes one byte, so each new returns a distinct non-null pointer.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) allocation_failed(size);
  return p;
}

void* checked_aligned_alloc(std::size_t size, std::align_val_t align) {
  std::size_t a = static_cast<std::size_t>(align);
  // Alignments below a pointer's size are raised to it.
  if (a < sizeof(void*)) a = sizeof(void*);
  // The size is rounded up to a multiple of the alignment, e.g. 10 bytes at alignment 16 gives 16;
  // a wrap past the top shows up as rounded < size.
  std::size_t rounded = (size + a - 1) / a * a;
  if (rounded < size) allocation_failed(size);
  void* p = tallywren::os::aligned_block(a, rounded == 0 ? a : rounded);
  if (!p) allocation_failed(size);
  return p;
}

}  // namespace

// The throwing forms never return null and never throw; a failure ends the process in
// allocation_failed.
void* operator new(std::size_t size) { return checked_alloc(size); }
void* operator new[](std::size_t size) { return checked_alloc(size); }
void* operator new(std::size_t size, std::align_val_t a) { return checked_aligned_alloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return checked_aligned_alloc(size, a); }
// The nothrow forms return malloc's result as is, which is null on failure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
// Plain and sized deletes free blocks that came from malloc; the size is not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Aligned deletes pair with os::aligned_block from the aligned new forms.
void operator delete(void* p, std::align_val_t) noexcept { tallywren::os::free_aligned_block(p); }
void operator delete[](void* p, std::align_val_t) noexcept { tallywren::os::free_aligned_block(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { tallywren::os::free_aligned_block(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { tallywren::os::free_aligned_block(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
