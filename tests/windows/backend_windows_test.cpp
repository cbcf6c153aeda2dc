// The Win32 backend in this process: the event loop's hidden window and waiting thread, the
// native window made from a spec, and the dialog when the web view engine is missing (as
// under Wine, which has no WebView2 runtime).
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "main/runtime.h"
#include "platform/windows/accelerators.h"
#include "shell/backend.h"
#include "shell/shell.h"
#include "shared/scripted_events.h"
#include "shell/window_options.h"

namespace {

constexpr UINT kClickButton = WM_USER + 102;  // TDM_CLICK_BUTTON

int process_threads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Thread32First(snap, &entry); more; more = Thread32Next(snap, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  }
  CloseHandle(snap);
  return n;
}

// The thread's own windows, without the input-method window the system gives every GUI thread.
std::vector<HWND> thread_windows() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM p) {
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        if (std::wstring_view(cls) != L"IME") reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring window_text(HWND h) {
  std::wstring s(GetWindowTextLengthW(h) + 1, L'\0');
  s.resize(GetWindowTextW(h, s.data(), static_cast<int>(s.size())));
  return s;
}

TEST(WindowsBackend, EventLoopHasItsHiddenWindowAndWaitingThreadUntilReleased) {
  const int threads_before = process_threads();
  auto backend = twine::make_platform_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  auto windows = thread_windows();
  ASSERT_EQ(windows.size(), 1u);
  const LONG_PTR ex = GetWindowLongPtrW(windows[0], GWL_EXSTYLE);
  const LONG_PTR wanted_ex = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
  EXPECT_EQ(ex & wanted_ex, wanted_ex);
  EXPECT_EQ(GetWindowLongPtrW(windows[0], GWL_STYLE) & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(window_text(windows[0]), L"");
  EXPECT_EQ(process_threads(), threads_before + 1);
  backend.reset();
  EXPECT_TRUE(thread_windows().empty());
  EXPECT_EQ(process_threads(), threads_before);
}

struct SeenWindow {
  std::wstring title;
  RECT client{}, outer{}, work{};
  MINMAXINFO limits{};
  UINT dpi = 96;
  LONG_PTR style = 0, ex_style = 0;
  std::vector<std::uint8_t> icon_bgra;
  std::wstring dialog_text;
  HWND hwnd = nullptr;
};

// Waits on another thread for the error dialog of this process, looks at the window behind
// it, reads the dialog's text and presses its button.
void watch_for_error_dialog(const wchar_t* window_class, SeenWindow* seen, std::atomic<bool>* done) {
  for (int i = 0; i < 400 && !*done; ++i) {
    HWND dialog = nullptr;
    for (HWND h = FindWindowW(L"#32770", L"Error"); h; h = FindWindowExW(nullptr, h, L"#32770", L"Error")) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (pid == GetCurrentProcessId()) dialog = h;
    }
    if (dialog == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    HWND w = FindWindowW(window_class, nullptr);
    seen->hwnd = w;
    seen->title = window_text(w);
    GetClientRect(w, &seen->client);
    GetWindowRect(w, &seen->outer);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    seen->work = mi.rcWork;
    seen->style = GetWindowLongPtrW(w, GWL_STYLE);
    seen->ex_style = GetWindowLongPtrW(w, GWL_EXSTYLE);
    SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&seen->limits));
    if (auto icon = reinterpret_cast<HICON>(SendMessageW(w, WM_GETICON, ICON_BIG, 0))) {
      ICONINFO info{};
      GetIconInfo(icon, &info);
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof bi.bmiHeader;
      bi.bmiHeader.biWidth = 32;
      bi.bmiHeader.biHeight = -32;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      seen->icon_bgra.resize(32 * 32 * 4);
      HDC dc = GetDC(nullptr);
      GetDIBits(dc, info.hbmColor, 0, 32, seen->icon_bgra.data(), &bi, DIB_RGB_COLORS);
      ReleaseDC(nullptr, dc);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
    seen->dialog_text = window_text(dialog);
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM p) {
          *reinterpret_cast<std::wstring*>(p) += L"|" + window_text(child);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen->dialog_text));
    SendMessageW(dialog, kClickButton, IDOK, 0);
    return;
  }
}

TEST(WindowsBackend, MissingEngineShowsTheErrorDialogOverTheWindowThenFailsIt) {
  std::vector<std::uint8_t> rgba(32 * 32 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 4);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // opaque: colours read back unscaled
  twine::NativeWindowSpec spec;
  spec.label = "main";
  spec.options.title = "Tallywren \u2014 Kestle";
  spec.options.class_name = "twine_backend_test_window";
  spec.options.inner_size = tallywren::LogicalSize{1100, 780};
  spec.options.size_limits.min_width = 420;
  spec.options.size_limits.min_height = 600;
  spec.options.center = true;
  spec.icon = tallywren::RgbaIcon{rgba, 32, 32};

  auto backend = twine::make_platform_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  SeenWindow seen;
  std::atomic<bool> done{false};
  std::thread watcher(watch_for_error_dialog, L"twine_backend_test_window", &seen, &done);
  auto created = backend->create_window(spec);
  done = true;
  watcher.join();

  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().details, "Could not find the webview runtime, make sure it is installed");
  EXPECT_FALSE(IsWindow(seen.hwnd)) << "the failed window is released";

  ASSERT_NE(seen.hwnd, nullptr) << "no error dialog appeared";
  EXPECT_EQ(seen.title, L"Tallywren \u2014 Kestle");
  HDC screen = GetDC(nullptr);
  const double scale = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(seen.client.right - seen.client.left, static_cast<LONG>(1100 * scale + 0.5));
  EXPECT_EQ(seen.client.bottom - seen.client.top, static_cast<LONG>(780 * scale + 0.5));
  const LONG outer_w = seen.outer.right - seen.outer.left, outer_h = seen.outer.bottom - seen.outer.top;
  EXPECT_EQ(seen.outer.left, seen.work.left + (seen.work.right - seen.work.left - outer_w) / 2);
  EXPECT_EQ(seen.outer.top, seen.work.top + (seen.work.bottom - seen.work.top - outer_h) / 2);
  RECT min_outer{0, 0, static_cast<LONG>(420 * scale + 0.5), static_cast<LONG>(600 * scale + 0.5)};
  AdjustWindowRectEx(&min_outer, static_cast<DWORD>(seen.style), FALSE, static_cast<DWORD>(seen.ex_style));
  EXPECT_EQ(seen.limits.ptMinTrackSize.x, min_outer.right - min_outer.left);
  EXPECT_EQ(seen.limits.ptMinTrackSize.y, min_outer.bottom - min_outer.top);
  const LONG_PTR frame = WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_CAPTION | WS_SYSMENU;
  EXPECT_EQ(seen.style & frame, frame) << "resizable, maximizable, minimizable, decorated";

  ASSERT_EQ(seen.icon_bgra.size(), rgba.size());
  std::vector<std::uint8_t> as_rgba(seen.icon_bgra.size());
  for (std::size_t i = 0; i < as_rgba.size(); i += 4) {
    as_rgba[i] = seen.icon_bgra[i + 2];
    as_rgba[i + 1] = seen.icon_bgra[i + 1];
    as_rgba[i + 2] = seen.icon_bgra[i];
    as_rgba[i + 3] = seen.icon_bgra[i + 3];
  }
  EXPECT_EQ(as_rgba, rgba);

  EXPECT_NE(seen.dialog_text.find(L"Could not find the WebView2 Runtime."), std::wstring::npos) << seen.dialog_text;
  EXPECT_NE(seen.dialog_text.find(L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/"),
            std::wstring::npos);
  EXPECT_NE(seen.dialog_text.find(
                L"You may have it installed on another user account, but it is not available for this one."),
            std::wstring::npos);
}

using twtest::ScriptedEvents;

TEST(WindowsBackend, LoopStartsWithReadyAndEndsWithQuitTheRequestedCodeOrTheFailure) {
  {
    auto backend = twine::make_platform_backend();
    ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
    ScriptedEvents events([] { PostQuitMessage(5); });
    EXPECT_EQ(backend->run(events), 0) << "WM_QUIT ends the loop with 0";
    EXPECT_EQ(events.ready_calls, 1);
  }
  {
    auto backend = twine::make_platform_backend();
    ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
    twine::Backend* b = backend.get();
    ScriptedEvents events([b] {
      // Asked from another thread, as the shell's workers would.
      std::thread([b] { b->request_exit(7); }).join();
    });
    EXPECT_EQ(backend->run(events), 7);
  }
  {
    auto backend = twine::make_platform_backend();
    ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
    ScriptedEvents events([] { throw std::runtime_error("ready failed"); });
    EXPECT_THROW(backend->run(events), std::runtime_error);
  }
}

TEST(WindowsBackend, LoopDestroyedComesWhileTheHiddenWindowAndWaitingThreadAreStillThere) {
  const int threads_before = process_threads();
  auto backend = twine::make_platform_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  std::size_t windows_at_end = 0;
  int threads_at_end = 0;
  ScriptedEvents events([] { PostQuitMessage(0); },
                        [&] {
                          windows_at_end = thread_windows().size();
                          threads_at_end = process_threads();
                        });
  EXPECT_EQ(backend->run(events), 0);
  EXPECT_EQ(events.destroyed_calls, 1);
  EXPECT_EQ(windows_at_end, 1u);
  EXPECT_EQ(threads_at_end, threads_before + 1);
  EXPECT_TRUE(thread_windows().empty()) << "released after the event";
  EXPECT_EQ(process_threads(), threads_before);
}

TEST(WindowsBackend, ASecondHandlerWhileOneIsInPlaceIsAFatalAssertion) {
  auto backend = twine::make_platform_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  twtest::expect_a_second_handler_to_be_fatal(*backend);
}

// Counts the accelerator commands that reach it.
LRESULT CALLBACK command_counting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND && HIWORD(wparam) == 1) {
    auto* seen = reinterpret_cast<std::vector<WORD>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (seen) seen->push_back(LOWORD(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST(WindowsBackend, MenuAcceleratorsTranslateForTheMessagesOwnWindow) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &command_counting_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"twine_accelerator_test";
  RegisterClassExW(&wc);
  std::vector<WORD> seen_by_first, seen_by_second;
  HWND first = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
  HWND second = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
  ASSERT_TRUE(first && second);
  SetWindowLongPtrW(first, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen_by_first));
  SetWindowLongPtrW(second, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen_by_second));
  ACCEL f5{FVIRTKEY, VK_F5, 41}, f6{FVIRTKEY, VK_F6, 42};
  HACCEL menu_a = CreateAcceleratorTableW(&f5, 1), menu_b = CreateAcceleratorTableW(&f6, 1);
  const std::vector<HACCEL> menus{menu_a, menu_b};

  auto key_down = [](HWND to, WPARAM key) { return MSG{to, WM_KEYDOWN, key, 0, 0, {}}; };
  MSG to_second = key_down(second, VK_F6);
  EXPECT_TRUE(twine::win32::translate_menu_accelerators(menus, to_second));
  MSG to_first = key_down(first, VK_F5);
  EXPECT_TRUE(twine::win32::translate_menu_accelerators(menus, to_first));
  MSG no_accelerator = key_down(first, VK_F7);
  EXPECT_FALSE(twine::win32::translate_menu_accelerators(menus, no_accelerator));
  MSG any = key_down(first, VK_F5);
  EXPECT_FALSE(twine::win32::translate_menu_accelerators({}, any)) << "no menu, nothing translated";
  EXPECT_EQ(seen_by_first, std::vector<WORD>{41});
  EXPECT_EQ(seen_by_second, std::vector<WORD>{42});

  DestroyAcceleratorTable(menu_a);
  DestroyAcceleratorTable(menu_b);
  DestroyWindow(first);
  DestroyWindow(second);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
