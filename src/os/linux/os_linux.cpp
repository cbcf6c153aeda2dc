// Linux implementation of os/os.h.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "os/os.h"
#include "os/os_common.h"
#include "os/os_profile.h"

namespace tallywren::os {
namespace {

// What the overflow handler needs, kept in plain storage: it runs on the alternate stack
// and may only do async-signal-safe work.
struct OverflowGuard {
  std::uintptr_t guard_low = 0;
  std::uintptr_t guard_high = 0;
  char line[160] = {};
  std::size_t line_len = 0;
};
thread_local OverflowGuard t_guard;

const char* error_kind(int code) {
  switch (code) {
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case EINVAL: return "InvalidInput";
    case EPERM:
    case EACCES: return "PermissionDenied";
    case EDEADLK: return "Deadlock";
    case ESRCH: return "NotFound";
    case EINTR: return "Interrupted";
    default: return "Uncategorized";
  }
}

SystemError make_error(int code) {
  char buf[256];
  const char* text = strerror_r(code, buf, sizeof buf);  // GNU form
  return SystemError{code, error_kind(code), text ? text : ""};
}

// The fault handlers that stood in front of ours when we took the slots back (SIGSEGV,
// SIGBUS); each fault that is not an overflow goes on to them.
struct sigaction g_next_fault[2] = {};
bool g_has_next_fault[2] = {false, false};
// Set while a fault is handed on: a library that calls what it replaced (us) ends the chain.
thread_local bool t_passing_fault_on = false;

int fault_slot(int sig) { return sig == SIGBUS ? 1 : 0; }

void restore_default_action(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
}

void overflow_handler(int sig, siginfo_t* info, void* context) {
  auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const OverflowGuard& g = t_guard;
  if (g.guard_high != 0 && addr >= g.guard_low && addr < g.guard_high) {
    if (g.line_len > 0) {
      ssize_t ignored = ::write(2, g.line, g.line_len);
      (void)ignored;
    }
    restore_default_action(sig);
    return;
  }
  const int slot = fault_slot(sig);
  if (g_has_next_fault[slot] && !t_passing_fault_on) {
    const struct sigaction& next = g_next_fault[slot];
    t_passing_fault_on = true;
    if (next.sa_flags & SA_SIGINFO) {
      next.sa_sigaction(sig, info, context);
    } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
      next.sa_handler(sig);
    } else {
      restore_default_action(sig);
    }
    t_passing_fault_on = false;
    return;
  }
  // Let the system end the process: the fault repeats with the default action.
  restore_default_action(sig);
}

void install_overflow_handler(int sig, struct sigaction* previous) {
  struct sigaction sa {};
  sa.sa_sigaction = overflow_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, previous);
}

void install_alt_stack() {
  const std::size_t size = 64 * 1024;
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = size;
  ss.ss_flags = 0;
  if (sigaltstack(&ss, nullptr) != 0) munmap(mem, size);
  // Released by the system at thread or process end; threads here are few and long-lived.
}

void record_guard_range(std::string_view name, std::uint64_t runtime_id) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* stack_addr = nullptr;
  std::size_t stack_size = 0;
  std::size_t guard_size = 0;
  pthread_attr_getstack(&attr, &stack_addr, &stack_size);
  pthread_attr_getguardsize(&attr, &guard_size);
  pthread_attr_destroy(&attr);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto low = reinterpret_cast<std::uintptr_t>(stack_addr);
  // The kernel keeps a gap below the main thread's stack; threads have their guard pages. A
  // frame bigger than a guard page (a sanitizer's, or one with a large array) can first touch
  // the memory below it, so a fault anywhere in the 256 pages under a stack is its overflow.
  const std::uintptr_t gap = std::max<std::uintptr_t>(guard_size, 256 * page);
  t_guard.guard_low = low > gap ? low - gap : 0;
  t_guard.guard_high = low + page;
  t_guard.line_len = format_overflow_line(name, runtime_id, t_guard.line, sizeof t_guard.line);
}

// A descriptor 0-2 that the parent left closed would be handed to the next file or socket
// the process opens (the display connection, say), and every standard-error line would go
// there. /dev/null takes each such slot first, so the lines are lost instead.
void open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) fail_fast();  // without it, a later descriptor would take the slot
    if (opened != fd) {
      if (dup2(opened, fd) < 0) fail_fast();
      ::close(opened);
    }
  }
}

}  // namespace

const OsProfile& profile() { return kLinuxProfile; }

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_fast();  // no weaker fallback
    }
    done += static_cast<std::size_t>(n);
  }
}

void write_stderr(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // closed or gone: the text is lost
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

namespace {
std::optional<std::string> g_executable_path;
}

std::optional<std::string> read_executable_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// Recorded at process start; programs that skip the start routine read it on first use.
std::optional<std::string> executable_path() {
  if (!g_executable_path) g_executable_path = read_executable_path();
  return g_executable_path;
}

Status<SystemError> set_environment_variable(std::string_view name, std::string_view value) {
  if (setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) return Err(make_error(errno));
  return {};
}

void prepare_process() {
  // Before anything else makes a descriptor.
  open_missing_standard_descriptors();
  g_executable_path = read_executable_path();
  // A closed pipe on standard error must not kill us while we report.
  signal(SIGPIPE, SIG_IGN);
  install_overflow_handler(SIGSEGV, nullptr);
  install_overflow_handler(SIGBUS, nullptr);
}

bool reclaim_fault_handlers() {
  // A handler installed without the alternate stack cannot run when the stack is full: the
  // system would end the process without a word.
  bool took_back = false;
  for (int sig : {SIGSEGV, SIGBUS}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == overflow_handler) continue;
    const int slot = fault_slot(sig);
    g_next_fault[slot] = current;
    g_has_next_fault[slot] = true;
    install_overflow_handler(sig, nullptr);
    took_back = true;
  }
  return took_back;
}

void prepare_thread(std::string_view name_or_empty, std::uint64_t runtime_id) {
  install_alt_stack();
  record_guard_range(name_or_empty, runtime_id);
}

void set_thread_name(std::string_view name) {
  // The main thread's kernel name is the process's, which ps, top and pgrep show.
  if (is_main_thread()) return;
  // The kernel keeps 15 bytes; the runtime keeps the whole name.
  std::string shortened(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

std::string thread_system_name() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

namespace {

void* thread_start(void* p) {
  std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(p));
  body->run();
  return nullptr;
}

}  // namespace

Result<ThreadHandle, SystemError> spawn_thread(std::size_t stack_reservation, std::unique_ptr<ThreadBody> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t tid{};
  int rc = pthread_attr_setstacksize(&attr, stack_reservation);
  if (rc == 0) rc = pthread_create(&tid, &attr, &thread_start, body.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Err(make_error(rc));
  (void)body.release();  // the thread's now
  return ThreadHandle{static_cast<std::uintptr_t>(tid)};
}

Status<SystemError> join_thread(ThreadHandle handle) {
  int rc = pthread_join(static_cast<pthread_t>(handle.native), nullptr);
  if (rc != 0) return Err(make_error(rc));
  return {};
}

void* aligned_block(std::size_t alignment, std::size_t size) { return std::aligned_alloc(alignment, size); }
void free_aligned_block(void* block) { std::free(block); }

void terminate_process(int code) { _exit(code); }

void fail_fast() { std::abort(); }

bool is_main_thread() { return getpid() == static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace tallywren::os
