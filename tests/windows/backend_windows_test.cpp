// The Win32 backend in this process: the event loop's hidden window and waiting thread, the
// native window made from a spec, the dialog when the web view engine is missing (as under
// Wine, which has no runtime of its own), and with a runtime registered, the whole shell over
// the stand-in engine, with the test acting as the page.
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/assets.h"
#include "backends/win32/accelerators.h"
#include "backends/win32/backend_win32.h"
#include "backends/win32/webview_standin.h"
#include "base/runtime.h"
#include "shared/scripted_events.h"
#include "shell/backend.h"
#include "shell/bridge.h"
#include "shell/ipc_protocol.h"
#include "shell/page_scripts.h"
#include "shell/shell.h"
#include "shell/shell_internal.h"
#include "shell/window_options.h"
#include "support/installed_runtime.h"

namespace {

// Sent to a task dialog, this message presses the button whose id is in wParam.
constexpr UINT kClickButton = WM_USER + 102;  // TDM_CLICK_BUTTON

// Counts this process's threads; the thread snapshot covers the whole system, so entries are
// filtered by owner process id.
int process_threads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int n = 0;
  // Thread32First and Thread32Next return FALSE once the snapshot runs out, which ends the walk.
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
        // Class names longer than 63 characters are cut off; only the class named exactly IME is
        // left out.
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        if (std::wstring_view(cls) != L"IME") reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring window_text(HWND h) {
  // The buffer is one longer than the reported length to hold the terminator, then trimmed to the
  // count GetWindowTextW actually copied.
  std::wstring s(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  s.resize(static_cast<std::size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
  return s;
}

// After create_event_loop the calling thread owns exactly one window, a visible popup that cannot
// be activated and lets input through, and the process has one more thread; destroying the backend
// must remove both.
TEST(WindowsBackend, EventLoopHasItsHiddenWindowAndWaitingThreadUntilReleased) {
  const int threads_before = process_threads();
  auto backend = twine::make_win32_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  auto windows = thread_windows();
  ASSERT_EQ(windows.size(), 1u);
  const LONG_PTR ex = GetWindowLongPtrW(windows[0], GWL_EXSTYLE);
  const LONG_PTR wanted_ex = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
  // Masked, so these four extended styles must be present but others may be set too.
  EXPECT_EQ(ex & wanted_ex, wanted_ex);
  EXPECT_EQ(GetWindowLongPtrW(windows[0], GWL_STYLE) & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(window_text(windows[0]), L"");
  EXPECT_EQ(process_threads(), threads_before + 1);
  backend.reset();
  EXPECT_TRUE(thread_windows().empty());
  EXPECT_EQ(process_threads(), threads_before);
}

// Everything the checks read of one native window; limits is filled by the window's own
// WM_GETMINMAXINFO handler, icon_bgra holds 32x32 top-down pixels, dialog_text holds the caption
// followed by each child's text after '|', and hwnd stays null until a window has been looked at.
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

// What the test reads of a native window, as the user would see it.
void look_at_window(HWND w, SeenWindow* seen) {
  seen->hwnd = w;
  seen->title = window_text(w);
  GetClientRect(w, &seen->client);
  GetWindowRect(w, &seen->outer);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  // The work area of the primary monitor, which the centring check compares against.
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  seen->work = mi.rcWork;
  seen->style = GetWindowLongPtrW(w, GWL_STYLE);
  seen->ex_style = GetWindowLongPtrW(w, GWL_EXSTYLE);
  // Sending the message lets the window's handler fill ptMinTrackSize, which is the minimum size
  // the user can drag to.
  SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&seen->limits));
  // The big icon is read back as a 32x32, 32-bit DIB; the negative height asks for top-down rows
  // so they line up with the RGBA buffer row for row.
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
    // GetIconInfo hands back bitmaps the caller must delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

// System DPI over 96, so 144 DPI gives 1.5.
double screen_scale() {
  HDC screen = GetDC(nullptr);
  const double scale = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
  ReleaseDC(nullptr, screen);
  return scale;
}

// The main window as its definition has it: caption, inner size, centred in the work area,
// least inner size, and the frame of a resizable, decorated window.
void expect_main_window_shape(const SeenWindow& seen) {
  EXPECT_EQ(seen.title, L"Tallywren \u2014 Kestle");
  const double scale = screen_scale();
  // Logical size to pixels rounded to nearest: at scale 1.5, 1100 * 1.5 + 0.5 = 1650.5, truncated
  // to 1650.
  EXPECT_EQ(seen.client.right - seen.client.left, static_cast<LONG>(1100 * scale + 0.5));
  EXPECT_EQ(seen.client.bottom - seen.client.top, static_cast<LONG>(780 * scale + 0.5));
  const LONG outer_w = seen.outer.right - seen.outer.left, outer_h = seen.outer.bottom - seen.outer.top;
  // Centred means left = work.left + (work width - outer width) / 2, using integer division.
  EXPECT_EQ(seen.outer.left, seen.work.left + (seen.work.right - seen.work.left - outer_w) / 2);
  EXPECT_EQ(seen.outer.top, seen.work.top + (seen.work.bottom - seen.work.top - outer_h) / 2);
  // The 420 by 600 logical minimum is converted to pixels, then grown by the frame for this style
  // with no menu, because ptMinTrackSize measures the outer window.
  RECT min_outer{0, 0, static_cast<LONG>(420 * scale + 0.5), static_cast<LONG>(600 * scale + 0.5)};
  AdjustWindowRectEx(&min_outer, static_cast<DWORD>(seen.style), FALSE, static_cast<DWORD>(seen.ex_style));
  EXPECT_EQ(seen.limits.ptMinTrackSize.x, min_outer.right - min_outer.left);
  EXPECT_EQ(seen.limits.ptMinTrackSize.y, min_outer.bottom - min_outer.top);
  const LONG_PTR frame = WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_CAPTION | WS_SYSMENU;
  EXPECT_EQ(seen.style & frame, frame) << "resizable, maximizable, minimizable, decorated";
}

// Waits on another thread for the error dialog of this process, looks at the window behind
// it, reads the dialog's text and presses its button.
void watch_for_error_dialog(const wchar_t* window_class, SeenWindow* seen, std::atomic<bool>* done) {
  // Polls up to 400 times at 50 ms, about 20 seconds, or until done is set after create_window has
  // returned.
  for (int i = 0; i < 400 && !*done; ++i) {
    HWND dialog = nullptr;
    // #32770 is the dialog class; every top-level dialog captioned Error is visited and the last
    // one owned by this process is kept, so dialogs of other processes are ignored.
    for (HWND h = FindWindowW(L"#32770", L"Error"); h; h = FindWindowExW(nullptr, h, L"#32770", L"Error")) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (pid == GetCurrentProcessId()) dialog = h;
    }
    if (dialog == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // The window is read while the dialog is still open, before the failing window is destroyed.
    look_at_window(FindWindowW(window_class, nullptr), seen);
    seen->dialog_text = window_text(dialog);
    // Each child's text is appended after '|', so the sentences checked later can sit in any child
    // control.
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM p) {
          *reinterpret_cast<std::wstring*>(p) += L"|" + window_text(child);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen->dialog_text));
    // SendMessageW waits until the dialog handles the click; closing it lets create_window go on
    // with its failure on the test thread.
    SendMessageW(dialog, kClickButton, IDOK, 0);
    return;
  }
}

// Without a runtime, create_window shows an error dialog over the already built window, then
// returns the error and destroys the window.
TEST(WindowsBackend, MissingEngineShowsTheErrorDialogOverTheWindowThenFailsIt) {
  std::vector<std::uint8_t> rgba(32 * 32 * 4);
  // i * 7 + i / 4, cut to a byte, gives a different value in most channels, so a swapped or
  // shifted byte shows up in the comparison.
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

  auto backend = twine::make_win32_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  SeenWindow seen;
  std::atomic<bool> done{false};
  // The watcher must start first, because create_window does not return until the dialog's button
  // is pressed.
  std::thread watcher(watch_for_error_dialog, L"twine_backend_test_window", &seen, &done);
  auto created = backend->create_window(spec);
  // Stops the watcher's polling in case no dialog ever appeared.
  done = true;
  watcher.join();

  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().details, "Could not find the webview runtime, make sure it is installed");
  EXPECT_FALSE(IsWindow(seen.hwnd)) << "the failed window is released";

  // Checked after IsWindow because IsWindow(nullptr) is also false; a null handle here means the
  // watcher never found the dialog.
  ASSERT_NE(seen.hwnd, nullptr) << "no error dialog appeared";
  expect_main_window_shape(seen);

  ASSERT_EQ(seen.icon_bgra.size(), rgba.size());
  std::vector<std::uint8_t> as_rgba(seen.icon_bgra.size());
  // GetDIBits gives BGRA; swapping bytes 0 and 2 of each pixel turns it back into RGBA, with alpha
  // left in place.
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

// Three runs: a WM_QUIT posted at ready ends run with 0 whatever code it carried, request_exit(7)
// from another thread ends it with 7, and an exception thrown from ready leaves run unchanged.
TEST(WindowsBackend, LoopStartsWithReadyAndEndsWithQuitTheRequestedCodeOrTheFailure) {
  {
    auto backend = twine::make_win32_backend();
    ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
    // The callable runs when the loop reports ready; ready_calls counts those reports.
    ScriptedEvents events([] { PostQuitMessage(5); });
    EXPECT_EQ(backend->run(events), 0) << "WM_QUIT ends the loop with 0";
    EXPECT_EQ(events.ready_calls, 1);
  }
  {
    auto backend = twine::make_win32_backend();
    ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
    twine::Backend* b = backend.get();
    ScriptedEvents events([b] {
      // Asked from another thread, as the shell's workers would.
      std::thread([b] { b->request_exit(7); }).join();
    });
    EXPECT_EQ(backend->run(events), 7);
  }
  {
    auto backend = twine::make_win32_backend();
    ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
    ScriptedEvents events([] { throw std::runtime_error("ready failed"); });
    EXPECT_THROW(backend->run(events), std::runtime_error);
  }
}

TEST(WindowsWebView, EngineFindsTheRuntimeWhereItsLoaderLooks) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring with_exe = std::wstring(temp) + L"tw_fixed_runtime";
  const std::wstring without_exe = std::wstring(temp) + L"tw_no_runtime";
  CreateDirectoryW(with_exe.c_str(), nullptr);
  CreateDirectoryW(without_exe.c_str(), nullptr);
  // Only the file's presence matters to the lookup, so an empty file is created and its handle
  // closed at once.
  CloseHandle(CreateFileW((with_exe + L"\\msedgewebview2.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  struct Case {
    const wchar_t* registered;  // nullptr: nothing under the runtime's key
    const wchar_t* fixed_folder;
    std::string version;
  } cases[] = {
      {nullptr, nullptr, ""},
      {L"143.0.3650.58", nullptr, "143.0.3650.58"},
      {L"0.0.0.0", nullptr, ""},  // what an uninstall leaves
      {L"", nullptr, ""},
      {nullptr, with_exe.c_str(), "fixed"},
      {nullptr, without_exe.c_str(), ""},
      {L"143.0.3650.58", without_exe.c_str(), "143.0.3650.58"},
  };
  for (const auto& c : cases) {
    std::optional<twtest::InstalledRuntime> runtime;
    // The registration is built per case and released when the optional goes out of scope at the
    // end of the iteration.
    if (c.registered) runtime.emplace(c.registered);
    // A null value removes the variable, so cases without a folder leave it unset.
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", c.fixed_folder);
    EXPECT_EQ(twine::webview::make_engine()->installed_version(), c.version)
        << (c.registered ? "registered" : "") << (c.fixed_folder ? " fixed folder" : "");
  }
  // Clears the variable and removes the temporary file and folders so later tests and runs start
  // clean.
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  DeleteFileW((with_exe + L"\\msedgewebview2.exe").c_str());
  RemoveDirectoryW(with_exe.c_str());
  RemoveDirectoryW(without_exe.c_str());
}

// The child's area in its parent's client coordinates.
RECT child_area(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // Two points, so both corners of the screen rectangle are mapped into the parent's client
  // coordinates.
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool same_rect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// Keeps letters, digits and - _ . ~ and writes every other byte as % with two uppercase hex
// digits, so ':' becomes %3A and '|' becomes %7C.
std::string percent_encoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// True when the window's middle band holds pixels of the text colour on its background,
// and the rest of the window holds none.
bool shows_text_across_its_middle(HWND window) {
  // Handles any pending paint first so the copied pixels include the painted sentence.
  UpdateWindow(window);
  RECT r{};
  GetClientRect(window, &r);
  const int width = r.right, height = r.bottom;
  if (width <= 0 || height <= 0) return false;
  HDC dc = GetDC(window);
  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copies the client area into a 32-bit top-down DIB section whose pixels can be read directly.
  BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  const auto* px = static_cast<const std::uint32_t*>(bits);
  // The top-left pixel is taken as the background; only the low 24 colour bits are compared.
  const std::uint32_t background = px[0] & 0xFFFFFF;
  int middle = 0, elsewhere = 0;
  for (int y = 0; y < height; ++y) {
    // The band spans the 79 rows from height / 2 - 39 to height / 2 + 39.
    const bool in_middle = y > height / 2 - 40 && y < height / 2 + 40;
    for (int x = 0; x < width; ++x) {
      if ((px[y * width + x] & 0xFFFFFF) != background) ++(in_middle ? middle : elsewhere);
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, dc);
  // More than 100 differing pixels in the band and none anywhere else.
  return middle > 100 && elsewhere == 0;
}

// The page's two roads, taken through the stand-in as a page would take them.
struct PageSide {
  twine::webview::StandInWebView& view;
  std::string key;

  std::optional<twine::SchemeResponse> protocol_call(const std::string& command, const std::string& with_key) {
    twine::SchemeRequest request;
    request.method = "POST";
    // The command is percent-encoded into the path, so plugin:window|title is sent as
    // plugin%3Awindow%7Ctitle.
    request.uri = "http://ipc.localhost/" + percent_encoded(command);
    // Callback and error ids 11 and 12 ride in headers, beside the key and an Origin of the front
    // end.
    request.headers = {{"Content-Type", "application/json"},
                       {"Twine-Invoke-Key", with_key},
                       {"Twine-Callback", "11"},
                       {"Twine-Error", "12"},
                       {"Origin", "https://app.tallywren.com"}};
    request.body = {'{', '}'};
    return view.request_from_page(request);
  }

  // The script the shell asked the web view to run in answer; empty when none came.
  std::string message_call(const std::string& command, const std::string& with_key) {
    // Counting scripts before the post keeps an earlier script from being taken as this call's
    // answer.
    const std::size_t before = view.executed_scripts().size();
    nlohmann::json message = {{"cmd", command},     {"callback", 21},
                              {"error", 22},        {"payload", nlohmann::json::object()},
                              {"options", nullptr}, {"__TWINE_INVOKE_KEY__", with_key}};
    view.post_from_page(message.dump());
    return view.executed_scripts().size() == before ? std::string() : view.executed_scripts().back();
  }
};

// The user's UI language id is turned into a locale name such as en-US, then into UTF-8, matching
// the language the shell passes to the engine.
std::string user_ui_locale_name() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                   LOCALE_ALLOW_NEUTRAL_NAMES);
  return tallywren::os::win::to_utf8(name);
}

// Everything the running shell made of the main window, checked at the setup hook: the
// window exists and the loop has not pumped a message yet.
void check_shell_over_standin(twine::ShellApp& app, const std::string& key) {
  HWND main = FindWindowW(L"Twine Window", L"Tallywren \u2014 Kestle");
  ASSERT_NE(main, nullptr);
  SeenWindow seen;
  look_at_window(main, &seen);
  expect_main_window_shape(seen);

  HWND child = FindWindowExW(main, nullptr, twine::webview::kStandInWindowClass, nullptr);
  ASSERT_NE(child, nullptr) << "no web view window in the main window";
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(window_text(child), twine::webview::kStandInSentence);
  // The web view child covers exactly the main window's client area.
  EXPECT_TRUE(same_rect(child_area(main, child), seen.client));
  EXPECT_TRUE(shows_text_across_its_middle(child)) << "the sentence is painted";
  // The web view follows the window's size.
  SetWindowPos(main, nullptr, 0, 0, seen.outer.right - seen.outer.left + 150, seen.outer.bottom - seen.outer.top + 90,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT resized{};
  GetClientRect(main, &resized);
  EXPECT_EQ(resized.right, seen.client.right + 150);
  EXPECT_TRUE(same_rect(child_area(main, child), resized));

  twine::webview::StandInController* standin = twine::webview::standin_controller(child);
  ASSERT_NE(standin, nullptr);
  // The environment holds the browser arguments, the UI locale name, the targeted runtime version
  // and an empty user data folder.
  EXPECT_EQ(standin->environment(),
            (twine::webview::EnvironmentOptions{"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                                                "--autoplay-policy=no-user-gesture-required",
                                                user_ui_locale_name(), "143.0.3650.58", ""}));
  twine::webview::StandInWebView& view = standin->standin_view();
  EXPECT_EQ(view.page_address(), app.manager->context.settings.frontend_address->href());
  EXPECT_EQ(view.page_address(), "https://app.tallywren.com/desktop");
  EXPECT_EQ(view.served_protocols(), std::vector<std::string>{"ipc"});

  // The start-up script: the shell's own script as every build renders it, the message road
  // over the engine's handler first, with this run's key as a script literal.
  ASSERT_EQ(view.startup_scripts().size(), 1u);
  const std::string& script = view.startup_scripts()[0].source;
  EXPECT_EQ(script, twine::page_init_script(app));
  EXPECT_NE(script.find(twine::render_message_road_script("window.chrome.webview")), std::string::npos);
  EXPECT_EQ(script.find("__RAW_"), std::string::npos);
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
  ASSERT_EQ(key.size(), 20u);
  const std::size_t at = script.find(key);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(script.find(key, at + 1), std::string::npos) << "the key stands once";
  // The 13 characters before the key are JSON.parse('" and the 3 after are "'), so the key sits in
  // the script as a JSON string literal inside a script string.
  EXPECT_EQ(script.substr(at - 13, 13 + 20 + 3), "JSON.parse('\"" + key + "\"')");
  EXPECT_NE(script.find("JSON.parse('\"windows\"')"), std::string::npos);

  // Page calls handed to the engine reach the shell's dispatch and come back refused.
  PageSide page{view, key};
  const std::string not_found = "Command greet not found";
  // greet is not a command at all; every plugin-style name, including unknown plugins and the
  // channel's own, is refused by the ACL.
  for (const std::string command : {"plugin:window|title", "plugin:tray|new", "plugin:window", "plugin:nosuch|thing",
                                    "plugin:__TWINE_CHANNEL__|fetcH", "greet"}) {
    const std::string text = command == "greet" ? not_found : "Command " + command + " not allowed by ACL";
    auto answer = page.protocol_call(command, key);
    ASSERT_TRUE(answer.has_value()) << command;
    // A refusal by protocol still answers with status 200; the Twine-Response header marks it as
    // an error and the body is the message as a JSON string.
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(twine::response_header(*answer, "Twine-Response"), "error") << command;
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), nlohmann::json(text).dump()) << command;
    // Answers by message run only while the page is still the front end's.
    EXPECT_EQ(page.message_call(command, key),
              twine::only_in_origin(twine::origin_text(twine::frontend_script_origin(app)),
                                    twine::render_answer_script(twine::CallAnswer::error_text(text), "21", "22")))
        << command;
  }
  // A wrong key gets no answer by either road.
  const std::string wrong = "0wrongKEYwrongKEY0w.";
  // The protocol road returns no response at all for a wrong key, and the message road runs no
  // script.
  EXPECT_FALSE(page.protocol_call("plugin:window|title", wrong).has_value());
  EXPECT_EQ(page.message_call("plugin:window|title", wrong), "");
  // Nothing answers an address that is not one of the served protocols.
  twine::SchemeRequest elsewhere;
  elsewhere.method = "GET";
  elsewhere.uri = "http://other.localhost/x";
  EXPECT_FALSE(view.request_from_page(elsewhere).has_value());
}

// With a runtime registered, the setup hook checks the shell, then posts WM_CLOSE; the loop must
// end with 0 and leave no main window behind.
TEST(WindowsWebView, WithARuntimeTheShellRunsOverTheStandInAndClosingTheWindowEndsWith0) {
  twtest::InstalledRuntime runtime;
  ASSERT_TRUE(runtime.ok());
  const std::string key = twine::make_call_key();
  twine::ShellBuilder builder = twine::default_shell_builder(key, twine::render_bridge_script(key));
  bool checked = false;
  // The hook runs before the loop pumps; PostMessageW only queues the close, so the window is
  // closed once the loop starts.
  builder.setup = [&](twine::ShellApp& app) {
    check_shell_over_standin(app, key);
    checked = true;
    PostMessageW(FindWindowW(L"Twine Window", nullptr), WM_CLOSE, 0, 0);
    return tallywren::Status<twine::ShellError>{};
  };
  auto app = twine::build_shell(std::move(builder), tallywren::build_app_context(tallywren::make_empty_asset_table()),
                                twine::make_win32_backend());
  ASSERT_TRUE(app.ok()) << app.error().debug();
  auto ran = twine::run_shell_loop(std::move(app).value());
  ASSERT_TRUE(ran.ok()) << ran.error().debug();
  EXPECT_EQ(ran.value(), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(FindWindowW(L"Twine Window", nullptr), nullptr);
}

// The destroyed callback runs while the hidden window and the waiting thread still exist; both are
// gone only after run returns.
TEST(WindowsBackend, LoopDestroyedComesWhileTheHiddenWindowAndWaitingThreadAreStillThere) {
  const int threads_before = process_threads();
  auto backend = twine::make_win32_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  std::size_t windows_at_end = 0;
  int threads_at_end = 0;
  // The first callable runs at ready and quits at once; the second records the window and thread
  // counts at the destroyed callback.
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

// Installing a second event handler while one is in place must end in a fatal assertion, as the
// shared helper checks.
TEST(WindowsBackend, ASecondHandlerWhileOneIsInPlaceIsAFatalAssertion) {
  auto backend = twine::make_win32_backend();
  ASSERT_TRUE(backend->create_event_loop(twine::EventLoopOptions{}).ok());
  twtest::expect_a_second_handler_to_be_fatal(*backend);
}

// Counts the accelerator commands that reach it.
LRESULT CALLBACK command_counting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A WM_COMMAND whose high word of wParam is 1 comes from an accelerator; the command id is
  // logged into the vector stored in the window's user data, if any.
  if (msg == WM_COMMAND && HIWORD(wparam) == 1) {
    auto* seen = reinterpret_cast<std::vector<WORD>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (seen) seen->push_back(LOWORD(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Each table is tried against the message's own window: F6 to the second window matches the second
// table and gives 42, F5 to the first gives 41, F7 matches nothing, and an empty table list
// translates nothing.
TEST(WindowsBackend, MenuAcceleratorsTranslateForTheMessagesOwnWindow) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &command_counting_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"twine_accelerator_test";
  RegisterClassExW(&wc);
  std::vector<WORD> seen_by_first, seen_by_second;
  HWND first =
      CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  HWND second =
      CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(first && second);
  SetWindowLongPtrW(first, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen_by_first));
  SetWindowLongPtrW(second, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen_by_second));
  // Each table binds one virtual key to one command id: F5 to 41 and F6 to 42.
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
  // TranslateAccelerator delivers WM_COMMAND straight to the window procedure, so the ids are
  // already logged without pumping messages.
  EXPECT_EQ(seen_by_first, std::vector<WORD>{41});
  EXPECT_EQ(seen_by_second, std::vector<WORD>{42});

  // Destroys the tables and windows and unregisters the class so the class name can be registered
  // again in a later run.
  DestroyAcceleratorTable(menu_a);
  DestroyAcceleratorTable(menu_b);
  DestroyWindow(first);
  DestroyWindow(second);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
