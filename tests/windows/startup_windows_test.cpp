// The start-up spine as a Windows process: each reachable fatal path's text and exit code,
// and the thread descriptions as the system reads them back.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>
#include <string_view>

#include "support/installed_runtime.h"
#include "support/win_child.h"

using twtest::run_win_child;
using twtest::sibling_program;

namespace {

constexpr unsigned long kFastFail = 0xC0000409;       // the system's code for a fail-fast end
constexpr unsigned long kStackOverflow = 0xC00000FD;  // an unhandled stack overflow

// Wine runs out of stack in its own unhandled-exception path and ends the overflowing thread
// its own way, so the exit code of an overflow is checked on Windows only.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Argument zero is the quoted full path and the mode follows as argument one; an empty mode leaves
// a trailing space.
twtest::WinChild run_probe(const wchar_t* program, const wchar_t* mode = L"", bool with_stderr = true) {
  std::wstring path = sibling_program(program);
  return run_win_child(path, L"\"" + path + L"\" " + mode, with_stderr);
}

TEST(WindowsStartup, FailedContextBuildReportsOnItsThreadThenTheNoticeAndExits101) {
  auto r = run_probe(L"startup_failing_context.exe");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 101u);
  // regex_match needs the whole standard error: the stop on thread 2, its message, then the
  // notice. Line and column are \d+ so edits to the probe's source do not break the test.
  std::regex expected(
      "thread 'create the generated app context' \\(2\\) stopped at tests/startup/failing_context\\.cpp:\\d+:\\d+:\n"
      "compiled-in literal rejected by its check\n"
      "generated tallywren::AppContext failed during creation\n");
  EXPECT_TRUE(std::regex_match(r.err, expected)) << r.err;
}

TEST(WindowsStartup, RefusedThreadStopsWithTheSystemErrorAndExits101) {
  auto r = run_probe(L"startup_refusing_thread.exe");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 101u);
  EXPECT_NE(r.err.find("thread 'main' (1) stopped at src/main/startup.cpp:"), std::string::npos) << r.err;
  // The leading newline puts the message on its own line after the location; code, kind and text
  // must appear exactly as given.
  EXPECT_NE(r.err.find("\nunable to create thread with 8MiB stack: SystemError { code: 11, kind: WouldBlock, "
                       "text: \"Resource temporarily unavailable\" }\n"),
            std::string::npos)
      << r.err;
}

TEST(WindowsStartup, FatalStopOnMainNamesTheThreadAndLocationAndExits101) {
  auto r = run_probe(L"startup_rt_probe.exe", L"fatal");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 101u);
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("thread 'main' \\(1\\) stopped at tests/startup/rt_probe\\.cpp:\\d+:\\d+:\nprobe stop\n")))
      << r.err;
}

TEST(WindowsStartup, FatalStopWithoutAStandardErrorHandleStillExits101) {
  // Without a standard error handle the fatal path must still reach exit code 101, and nothing
  // arrives on the error pipe.
  auto r = run_probe(L"startup_rt_probe.exe", L"fatal", /*with_stderr=*/false);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 101u);
  EXPECT_EQ(r.err, "");
}

TEST(WindowsStartup, ContextThreadAndMainCarryTheirDescriptionsInFull) {
  auto r = run_probe(L"startup_rt_probe.exe", L"context");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_NE(r.out.find("runtime-name=create the generated app context\n"), std::string::npos) << r.out;
  // GetThreadDescription keeps the whole 32-character name.
  EXPECT_NE(r.out.find("system-name=create the generated app context\n"), std::string::npos) << r.out;
  // Found with find, so only the pairs joined inside one string are fixed in order.
  EXPECT_NE(r.out.find("product=Tallywren\npackage=tallywren-desktop\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("main-runtime-name=main\nmain-system-name=main\n"), std::string::npos) << r.out;
}

TEST(WindowsStartup, StackOverflowPrintsTheLineOfTheThreadAndTheSystemEndsTheProcess) {
  struct Case {
    const wchar_t* mode;
    const char* line;
  } cases[] = {
      {L"overflow-main", "thread 'main' (1) has overflowed its stack\n"},
      {L"overflow-context-thread", "thread 'create the generated app context' (2) has overflowed its stack\n"},
      // Neither a name nor a runtime id: the line prepared for threads that we did not start.
      {L"overflow-foreign-thread", "thread '<unknown>' (0) has overflowed its stack\n"},
  };
  for (const auto& c : cases) {
    // The line is checked on every host, while the exit code is checked only off Wine.
    auto r = run_probe(L"startup_rt_probe.exe", c.mode);
    ASSERT_TRUE(r.finished) << c.line;
    if (!under_wine()) {
      EXPECT_EQ(r.exit_code, kStackOverflow) << c.line;
    }
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
  }
}

TEST(WindowsStartup, AllocationFailurePrintsItsLineAndFailsFastWithout101) {
  auto r = run_probe(L"startup_rt_probe.exe", L"alloc");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, kFastFail);
  // 4611686018427387904 is 2^62. A fail-fast end instead of 101 shows this path bypasses the fatal
  // stop.
  EXPECT_EQ(r.err, "memory allocation of 4611686018427387904 bytes failed\n");
}

// Presses the OK button of the first error dialog that process `pid` shows; false if none came.
bool dismiss_error_dialog(unsigned long pid) {
  constexpr UINT kClickButton = WM_USER + 102;  // TDM_CLICK_BUTTON
  // 600 rounds of 50 ms give about 30 s, inside the 60 s child time-out.
  for (int i = 0; i < 600; ++i) {
    // Walks every top-level dialog titled "Error", since other processes may show one, and picks
    // the one the child owns.
    for (HWND h = FindWindowW(L"#32770", L"Error"); h; h = FindWindowExW(nullptr, h, L"#32770", L"Error")) {
      DWORD owner = 0;
      GetWindowThreadProcessId(h, &owner);
      if (owner == pid) {
        SendMessageW(h, kClickButton, IDOK, 0);
        return true;
      }
    }
    Sleep(50);
  }
  return false;
}

TEST(WindowsStartup, ClientWithAnEmptyCommandLineAndNoEngineTellsTheUserThenExits101) {
  // Wine has no WebView2 runtime: the window's web view cannot be made.
  std::wstring client = sibling_program(L"..\\tallywren-desktop.exe");
  bool dialog = false;
  // The callback runs before the wait; without dismissal the blocked child would hit the time-out
  // and finished would be false.
  auto r = run_win_child(client, L"", true, 60000, [&](unsigned long pid) { dialog = dismiss_error_dialog(pid); });
  ASSERT_TRUE(r.finished);
  EXPECT_TRUE(dialog);
  EXPECT_EQ(r.exit_code, 101u);
  EXPECT_NE(r.err.find("\nFailed to setup app: Could not find the webview runtime, make sure it is installed\n"),
            std::string::npos)
      << r.err;
}

// The client's main window as another process sees it, then closed as the user would.
struct ClientWindow {
  bool found = false;
  std::wstring title;
  bool standin_fills_it = false;
  std::wstring standin_text;
};

ClientWindow look_at_then_close_main_window(unsigned long pid) {
  struct Search {
    unsigned long pid;
    HWND found;
  };
  ClientWindow seen;
  for (int i = 0; i < 600; ++i) {
    Search search{pid, nullptr};
    // The callback returns FALSE at the first match, which stops the enumeration.
    EnumWindows(
        [](HWND h, LPARAM p) {
          auto* s = reinterpret_cast<Search*>(p);
          DWORD owner = 0;
          GetWindowThreadProcessId(h, &owner);
          wchar_t cls[64] = {};
          GetClassNameW(h, cls, 64);
          if (owner != s->pid || std::wstring_view(cls) != L"Twine Window") return TRUE;
          s->found = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    HWND child = search.found ? FindWindowExW(search.found, nullptr, L"twine_webview_standin", nullptr) : nullptr;
    if (child == nullptr) {
      Sleep(50);
      continue;
    }
    seen.found = true;
    wchar_t text[256] = {};
    GetWindowTextW(search.found, text, 256);
    seen.title = text;
    GetWindowTextW(child, text, 256);
    seen.standin_text = text;
    RECT client{}, area{};
    GetClientRect(search.found, &client);
    GetWindowRect(child, &area);
    // Maps the child's two screen corners into parent client coordinates so both rectangles share
    // an origin.
    MapWindowPoints(HWND_DESKTOP, search.found, reinterpret_cast<POINT*>(&area), 2);
    // client.right > 0 stops two empty rectangles from counting as a fill.
    seen.standin_fills_it = EqualRect(&client, &area) && client.right > 0;
    // Posting rather than sending keeps this thread from blocking on the child's window procedure.
    PostMessageW(search.found, WM_CLOSE, 0, 0);
    break;
  }
  return seen;
}

TEST(WindowsStartup, ClientWithARuntimeShowsTheStandInInItsWindowAndClosingItExits0) {
  // The registration lasts only for this test, and its destructor removes it.
  twtest::InstalledRuntime runtime;
  ASSERT_TRUE(runtime.ok());
  std::wstring client = sibling_program(L"..\\tallywren-desktop.exe");
  ClientWindow seen;
  auto r =
      run_win_child(client, L"", true, 60000, [&](unsigned long pid) { seen = look_at_then_close_main_window(pid); });
  ASSERT_TRUE(r.finished);
  ASSERT_TRUE(seen.found) << r.err;
  EXPECT_EQ(seen.title, L"Tallywren \u2014 Kestle");
  EXPECT_TRUE(seen.standin_fills_it);
  EXPECT_EQ(seen.standin_text, L"This build has no web engine, so it cannot show the Tallywren front end.");
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  // A clean close leaves standard error empty.
  EXPECT_EQ(r.err, "");
}

}  // namespace
