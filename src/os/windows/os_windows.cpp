// Windows implementation of os/os.h.
// clang-format off
#include <windows.h>  // before bcrypt.h, which needs its types
#include <bcrypt.h>
// clang-format on

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "os/os.h"
#include "os/os_common.h"
#include "os/os_profile.h"
#include "os/windows/win32.h"

namespace tallywren::os {

namespace win {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int in = static_cast<int>(std::min<std::size_t>(utf8.size(), std::numeric_limits<int>::max()));
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int in = static_cast<int>(std::min<std::size_t>(wide.size(), std::numeric_limits<int>::max()));
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring module_path() {
  std::wstring buf(MAX_PATH, L'\0');
  // A path that fills the buffer has been cut to fit: try again with more room.
  while (buf.size() <= 32768) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return buf.substr(0, n);
    buf.resize(buf.size() * 2);
  }
  return {};
}

}  // namespace win

namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

constexpr ULONG kStackGuarantee = 20480;

// Dynamic initialisation runs on the main thread, before main.
const DWORD g_main_thread_id = GetCurrentThreadId();

// The overflow line of each thread we prepared, formatted ahead of time: the handler runs
// on what is left of an exhausted stack and only writes.
struct OverflowLine {
  char text[160] = {};
  std::size_t length = 0;
};
DWORD g_overflow_slot = TLS_OUT_OF_INDEXES;
// The line for a thread that we did not prepare, which has neither name nor runtime id.
OverflowLine g_unknown_overflow_line;

void write_all(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

HANDLE stderr_handle() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

LONG CALLBACK overflow_handler(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    const OverflowLine* line = nullptr;
    if (g_overflow_slot != TLS_OUT_OF_INDEXES) line = static_cast<const OverflowLine*>(TlsGetValue(g_overflow_slot));
    if (line == nullptr || line->length == 0) line = &g_unknown_overflow_line;
    HANDLE err = stderr_handle();
    if (line->length > 0 && err != nullptr) write_all(err, line->text, line->length);
  }
  // The system goes on to end the process.
  return EXCEPTION_CONTINUE_SEARCH;
}

const char* error_kind(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_MOD_NOT_FOUND:
    case ERROR_PROC_NOT_FOUND: return "NotFound";
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return "PermissionDenied";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT: return "OutOfMemory";
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_FLAGS: return "InvalidInput";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return "AlreadyExists";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "BrokenPipe";
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT: return "TimedOut";
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED: return "Unsupported";
    case ERROR_POSSIBLE_DEADLOCK: return "Deadlock";
    case ERROR_OPERATION_ABORTED: return "Interrupted";
    case ERROR_MAX_THRDS_REACHED: return "WouldBlock";
    default: return "Uncategorized";
  }
}

SystemError make_error(DWORD code) {
  wchar_t buf[1024];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           static_cast<DWORD>(std::size(buf)), nullptr);
  std::string text;
  if (n == 0) {
    text = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " + std::to_string(GetLastError()) +
           ")";
  } else {
    // The system's messages end in a line break.
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
    text = win::to_utf8(std::wstring_view(buf, n));
  }
  return SystemError{static_cast<int>(code), error_kind(code), std::move(text)};
}

HMODULE kernel32() { return GetModuleHandleW(L"kernel32.dll"); }

SetThreadDescriptionFn set_thread_description() {
  static const auto fn = win::find_function<SetThreadDescriptionFn>(kernel32(), "SetThreadDescription");
  return fn;
}

GetThreadDescriptionFn get_thread_description() {
  static const auto fn = win::find_function<GetThreadDescriptionFn>(kernel32(), "GetThreadDescription");
  return fn;
}

ProcessPrngFn process_prng() {
  // Only from the system folder; the module stays loaded for the rest of the run.
  static const auto fn = win::system_library<win::kBcryptPrimitives>().function<ProcessPrngFn>("ProcessPrng");
  return fn;
}

void record_overflow_line(std::string_view name, std::uint64_t runtime_id) {
  if (g_overflow_slot == TLS_OUT_OF_INDEXES) return;
  auto* line = static_cast<OverflowLine*>(TlsGetValue(g_overflow_slot));
  if (line == nullptr) {
    // Lives as long as the thread may overflow; threads we start are few and long-lived.
    line = new OverflowLine();
    TlsSetValue(g_overflow_slot, line);
  }
  line->length = format_overflow_line(name, runtime_id, line->text, sizeof line->text);
}

DWORD WINAPI thread_start(LPVOID p) {
  std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(p));
  // Nothing may unwind into the system's thread start.
  try {
    body->run();
  } catch (...) {
    write_stderr("fatal runtime error: failure escaped a thread\n");
    fail_fast();
  }
  return 0;
}

}  // namespace

const OsProfile& profile() { return kWindowsProfile; }

void random_bytes(std::span<std::uint8_t> out) {
  if (ProcessPrngFn prng = process_prng()) {
    prng(out.data(), out.size());  // documented never to fail
    return;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      fail_fast();  // no weaker fallback
    }
    done += chunk;
  }
}

void write_stderr(std::string_view text) {
  // A windowed process normally has no standard error: the text is then lost.
  if (HANDLE err = stderr_handle()) write_all(err, text.data(), text.size());
}

namespace {

std::optional<std::string> g_executable_path;

std::optional<std::string> read_executable_path() {
  std::wstring path = win::module_path();
  if (path.empty()) return std::nullopt;
  return win::to_utf8(path);
}

}  // namespace

// Recorded at process start; programs that skip the start routine read it on first use.
std::optional<std::string> executable_path() {
  if (!g_executable_path) g_executable_path = read_executable_path();
  return g_executable_path;
}

Status<SystemError> set_environment_variable(std::string_view name, std::string_view value) {
  if (!SetEnvironmentVariableW(win::to_wide(name).c_str(), win::to_wide(value).c_str())) {
    return Err(make_error(GetLastError()));
  }
  return {};
}

void prepare_process() {
  g_executable_path = read_executable_path();
  g_overflow_slot = TlsAlloc();
  g_unknown_overflow_line.length =
      format_overflow_line({}, 0, g_unknown_overflow_line.text, sizeof g_unknown_overflow_line.text);
  AddVectoredExceptionHandler(0, &overflow_handler);  // last in the chain
}

// Vectored handlers are called whatever a library adds after them; nothing to take back.
bool reclaim_fault_handlers() { return true; }

void prepare_thread(std::string_view name_or_empty, std::uint64_t runtime_id) {
  ULONG guarantee = kStackGuarantee;
  SetThreadStackGuarantee(&guarantee);
  record_overflow_line(name_or_empty, runtime_id);
}

void set_thread_name(std::string_view name) {
  if (SetThreadDescriptionFn set = set_thread_description()) {
    std::wstring wide = win::to_wide(name);
    set(GetCurrentThread(), wide.c_str());
  }
}

std::string thread_system_name() {
  GetThreadDescriptionFn get = get_thread_description();
  if (get == nullptr) return {};
  PWSTR description = nullptr;
  if (FAILED(get(GetCurrentThread(), &description)) || description == nullptr) return {};
  std::string name = win::to_utf8(description);
  LocalFree(description);
  return name;
}

Result<ThreadHandle, SystemError> spawn_thread(std::size_t stack_reservation, std::unique_ptr<ThreadBody> body) {
  HANDLE h =
      CreateThread(nullptr, stack_reservation, &thread_start, body.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (h == nullptr) return Err(make_error(GetLastError()));
  (void)body.release();  // the thread's now
  return ThreadHandle{reinterpret_cast<std::uintptr_t>(h)};
}

Status<SystemError> join_thread(ThreadHandle handle) {
  HANDLE h = reinterpret_cast<HANDLE>(handle.native);
  const bool joined = WaitForSingleObject(h, INFINITE) != WAIT_FAILED;
  // Taken before CloseHandle can change it.
  Status<SystemError> result = joined ? Status<SystemError>() : Status<SystemError>(Err(make_error(GetLastError())));
  CloseHandle(h);
  return result;
}

// msvcrt has no aligned_alloc, and its aligned blocks must go back through _aligned_free.
void* aligned_block(std::size_t alignment, std::size_t size) { return _aligned_malloc(size, alignment); }
void free_aligned_block(void* block) { _aligned_free(block); }

void terminate_process(int code) { ExitProcess(static_cast<UINT>(code)); }

void fail_fast() {
  // __fastfail(FAST_FAIL_FATAL_APP_EXIT): the system ends the process at once, no handler runs.
  __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(0xC0000409));  // systems without fast-fail
  __builtin_unreachable();
}

bool is_main_thread() { return GetCurrentThreadId() == g_main_thread_id; }

}  // namespace tallywren::os
