/*
 * Starts a program as a child process with its standard output and error sent into pipes, then
 * reads both pipes on two threads while an optional callback works against the child's process id.
 * The caller waits for the child up to a time-out and ends it if it runs over, then returns the
 * exit code and output. Once the readers are joined, CR LF line ends in standard output become LF.
 * Separately, sibling_program resolves a file name against the directory of the running test
 * executable.
 */
#include "support/win_child.h"

#include <windows.h>

#include <thread>
#include <vector>

namespace twtest {
namespace {

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// The parent keeps the read end uninherited, so when every write end has been closed the reader
// gets end of file.
Pipe inheritable_pipe() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Pipe p;
  CreatePipe(&p.read, &p.write, &sa, 0);
  SetHandleInformation(p.read, HANDLE_FLAG_INHERIT, 0);  // only the child's end is inherited
  return p;
}

// ReadFile fails once every write end is closed, which ends the loop after the child exits.
void drain(HANDLE h, std::string* into) {
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
}

}  // namespace

std::wstring sibling_program(const std::wstring& file_name) {
  // 32768 wide characters is enough for the longest extended-length path.
  std::wstring self(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(n);
  // Keeps everything up to and including the last separator; with no separator, npos + 1 wraps to
  // 0 and only the file name remains.
  return self.substr(0, self.find_last_of(L"\\/") + 1) + file_name;
}

WinChild run_win_child(const std::wstring& program, const std::wstring& command_line, bool with_stderr,
                       unsigned timeout_ms, const std::function<void(unsigned long pid)>& while_running) {
  // A crashing child must end, not wait for a debugger or show a dialog; children inherit this.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  WinChild r;
  Pipe out = inheritable_pipe();
  Pipe err = inheritable_pipe();

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out.write;
  si.hStdError = with_stderr ? err.write : nullptr;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> line(command_line.begin(), command_line.end());
  line.push_back(L'\0');
  BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The parent closes its own copies of the write ends at once; otherwise the drains would never
  // see end of file.
  CloseHandle(out.write);
  CloseHandle(err.write);
  if (!started) {
    r.err = "CreateProcessW failed: " + std::to_string(GetLastError());
    CloseHandle(out.read);
    CloseHandle(err.read);
    return r;
  }
  // The readers start before the callback and the wait, so a child that fills a pipe buffer does
  // not stall.
  std::thread out_reader(drain, out.read, &r.out);
  std::thread err_reader(drain, err.read, &r.err);
  if (while_running) while_running(pi.dwProcessId);
  r.finished = WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0;
  if (!r.finished) TerminateProcess(pi.hProcess, 1);
  // Waiting again after TerminateProcess makes the exit code final before it is read.
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &r.exit_code);
  out_reader.join();
  err_reader.join();
  CloseHandle(out.read);
  CloseHandle(err.read);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The C library's standard output is in text mode: its line ends arrive as CR LF.
  std::string::size_type at = 0;
  while ((at = r.out.find("\r\n", at)) != std::string::npos) r.out.erase(at, 1);
  return r;
}

}  // namespace twtest
