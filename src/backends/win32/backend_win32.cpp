// The shell's backend on Win32: the event loop with its hidden message window and waiting
// thread, native windows, and their web views through the engine layer (webview.h).
#include "backends/win32/backend_win32.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "backends/win32/accelerators.h"
#include "backends/win32/webview.h"
#include "base/runtime.h"
#include "os/os.h"
#include "os/os_profile.h"
#include "os/windows/win32.h"
#include "shell/backend.h"
#include "shell/backend_base.h"
#include "shell/engine_texts.h"
#include "shell/ipc_protocol.h"
#include "shell/window_options.h"

namespace twine {
namespace {

using tallywren::os::win::find_function;
using tallywren::os::win::ScreenDc;
using tallywren::os::win::to_utf8;
using tallywren::os::win::to_wide;
using tallywren::os::win::UniqueWindow;
using win32::translate_menu_accelerators;

// The engine's handler of the message road.
constexpr std::string_view kMessageHandler = "window.chrome.webview";
constexpr std::size_t kWaitThreadStack = 2 * 1024 * 1024;
constexpr wchar_t kHiddenWindowClass[] = L"twine_event_loop_hidden_window";

HINSTANCE this_module() { return GetModuleHandleW(nullptr); }

// ---- Owned handles ------------------------------------------------------------------------

struct IconDeleter {
  void operator()(HICON h) const { DestroyIcon(h); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

using UniqueBitmap = tallywren::os::win::UniqueGdi<HBITMAP>;

// ---- Process-wide settings ---------------------------------------------------------------

// Per-monitor DPI awareness, by the newest means the system has; failures are ignored.
void make_dpi_aware() {
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    using SetAwareFn = BOOL(WINAPI*)();
    if (auto set_context = find_function<SetContextFn>(user32, "SetProcessDpiAwarenessContext")) {
      const auto per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
      const auto per_monitor = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
      if (!set_context(per_monitor_v2)) set_context(per_monitor);
    } else if (auto set_awareness =
                   tallywren::os::win::system_library<tallywren::os::win::kShcore>().function<SetAwarenessFn>(
                       "SetProcessDpiAwareness")) {
      set_awareness(2);  // per monitor
    } else if (auto set_aware = find_function<SetAwareFn>(user32, "SetProcessDPIAware")) {
      set_aware();
    }
  });
}

DWORD windows_build_number() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (auto get = find_function<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")) get(&info);
  return info.dwBuildNumber;
}

// Lets the process follow a dark system theme where the system offers one (uxtheme exports
// these by ordinal only).
void allow_dark_mode() {
  const tallywren::os::win::SystemLibrary& uxtheme = tallywren::os::win::system_library<tallywren::os::win::kUxtheme>();
  const auto ordinal = [](WORD n) { return reinterpret_cast<const char*>(static_cast<ULONG_PTR>(n)); };
  using PreferredAppModeFn = int(WINAPI*)(int);
  using AllowDarkModeFn = BOOL(WINAPI*)(BOOL);
  using FlushMenuThemesFn = void(WINAPI*)();
  if (windows_build_number() >= 18362) {
    if (auto set_mode = uxtheme.function<PreferredAppModeFn>(ordinal(135))) set_mode(1);  // allow dark
  } else if (windows_build_number() >= 17763) {
    if (auto allow = uxtheme.function<AllowDarkModeFn>(ordinal(135))) allow(TRUE);
  }
  if (auto flush = uxtheme.function<FlushMenuThemesFn>(ordinal(136))) flush();
}

HRESULT CALLBACK missing_runtime_dialog_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // Only the download page that the text names is ever opened.
    const auto* href = reinterpret_cast<const wchar_t*>(lparam);
    const std::wstring page = to_wide(kEngineDownloadPage);
    if (href != nullptr && std::wstring_view(href) == page) {
      ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
  }
  return S_OK;
}

// Tells the user that the engine is missing and where to get it; returns when closed.
void show_missing_runtime_dialog() {
  // The shell's text, with the download page as a link of the task dialog.
  const std::string page(kEngineDownloadPage);
  std::string shown(kMissingEngineDialogText);
  shown.replace(shown.find("{link}"), std::string_view("{link}").size(), "<A href=\"" + page + "\">" + page + "</A>");
  const std::wstring text = to_wide(shown);
  const std::wstring title = to_wide(kMissingEngineDialogTitle);
  // Common controls 6 (named by the manifest) have the task dialog; older ones fall back to a message box.
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  if (auto task_dialog =
          tallywren::os::win::system_library<tallywren::os::win::kComctl32>().function<TaskDialogIndirectFn>(
              "TaskDialogIndirect")) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hInstance = this_module();
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.pfCallback = &missing_runtime_dialog_callback;
    if (SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr))) return;
  }
  MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

// ---- Engine settings ----------------------------------------------------------------------

// The user's default user-interface language as a locale name, neutral names allowed.
std::string ui_locale_name() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return to_utf8(name);
}

std::string local_app_data_folder() {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) folder = to_utf8(path);
  CoTaskMemFree(path);
  return folder;
}

webview::EnvironmentOptions environment_options(const NativeWindowSpec& spec) {
  webview::EnvironmentOptions options;
  options.browser_arguments = spec.browser_arguments;
  options.language = engine_language(ui_locale_name()).value_or("");
  options.target_compatible_version = std::string(kTargetRuntimeVersion);
  // The known folder is asked for only when a data directory needs it.
  if (spec.webview.data_directory) {
    options.user_data_folder = user_data_folder(spec.webview.data_directory, local_app_data_folder());
  }
  return options;
}

// ---- DPI and geometry ---------------------------------------------------------------------

UINT primary_monitor_dpi() {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (auto get = tallywren::os::win::system_library<tallywren::os::win::kShcore>().function<GetDpiForMonitorFn>(
          "GetDpiForMonitor")) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(get(primary, 0, &x, &y)) && x > 0) return x;
  }
  const ScreenDc screen;
  int dpi = GetDeviceCaps(screen.get(), LOGPIXELSX);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT window_dpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  if (auto get = find_function<GetDpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")) {
    if (UINT dpi = get(hwnd)) return dpi;
  }
  return primary_monitor_dpi();
}

int to_physical(double logical, UINT dpi) { return round_to_pixels(logical * dpi / 96.0); }

// The outer size of a window whose client area is `inner` physical pixels.
SIZE outer_size(SIZE inner, DWORD style, DWORD ex_style, UINT dpi) {
  RECT rc{0, 0, inner.cx, inner.cy};
  using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  if (auto adjust = find_function<AdjustForDpiFn>(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")) {
    adjust(&rc, style, FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&rc, style, FALSE, ex_style);
  }
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

// A native icon of 32 bits per pixel from RGBA pixels (rows top to bottom).
UniqueIcon make_icon(const tallywren::RgbaIcon& icon) {
  const std::size_t pixels = std::size_t(icon.width) * icon.height;
  if (icon.width == 0 || icon.rgba.size() != pixels * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(icon.width);
  header.bV5Height = -static_cast<LONG>(icon.height);  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  UniqueBitmap colour;
  {
    const ScreenDc screen;
    colour.reset(
        CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  }
  if (!colour || bits == nullptr) return nullptr;
  auto* bgra = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels; ++i) {
    bgra[4 * i + 0] = icon.rgba[4 * i + 2];
    bgra[4 * i + 1] = icon.rgba[4 * i + 1];
    bgra[4 * i + 2] = icon.rgba[4 * i + 0];
    bgra[4 * i + 3] = icon.rgba[4 * i + 3];
  }
  UniqueBitmap mask(CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr));
  ICONINFO info{TRUE, 0, 0, mask.get(), colour.get()};
  return UniqueIcon(CreateIconIndirect(&info));  // copies both bitmaps
}

// ---- The backend --------------------------------------------------------------------------

class Win32Backend;

struct NativeWindow {
  Win32Backend* backend = nullptr;
  WindowId id = 0;
  UniqueWindow hwnd;
  UniqueIcon icon;
  // Released before the window they live in.
  std::unique_ptr<webview::Environment> environment;
  std::unique_ptr<webview::Controller> controller;
  DWORD style = 0;
  DWORD ex_style = 0;
  SizeLimits limits;  // logical inner sizes
};

class Win32Backend final : public BackendBase<NativeWindow> {
 public:
  ~Win32Backend() override {
    release_loop();
    for (const auto& name : registered_classes_) UnregisterClassW(name.c_str(), this_module());
  }

  tallywren::Status<ShellError> create_event_loop(const EventLoopOptions& options) override {
    if (options.dpi_aware) make_dpi_aware();
    engine_ = webview::make_engine();
    runtime_version_ = engine_->installed_version();

    if (!register_class(kHiddenWindowClass, &Win32Backend::hidden_window_proc)) {
      return tallywren::Err(
          ShellError{ShellErrorKind::Runtime, "cannot register the event loop's window class: " + last_error()});
    }
    hidden_.reset(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                  kHiddenWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, this_module(), nullptr));
    if (!hidden_) {
      return tallywren::Err(
          ShellError{ShellErrorKind::Runtime, "cannot create the event loop's window: " + last_error()});
    }
    SetWindowLongPtrW(hidden_.get(), GWL_STYLE, WS_POPUP | WS_VISIBLE);
    allow_dark_mode();

    start_wait_thread();

    // The loop's own handling goes in front of the class procedure.
    SetLastError(0);
    SetWindowLongPtrW(hidden_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    class_proc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        hidden_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Backend::hidden_subclass_proc)));
    if (class_proc_ == nullptr && GetLastError() != 0) {
      tallywren::rt::fatal_error("assertion failed: subclassing the event loop's window: " + last_error());
    }
    register_raw_input_for(RIDEV_DEVNOTIFY, hidden_.get());
    return {};
  }

  void register_raw_input(DeviceEventFilter filter) override {
    switch (filter) {
      case DeviceEventFilter::Never: register_raw_input_for(RIDEV_REMOVE, nullptr); break;
      case DeviceEventFilter::Unfocused: register_raw_input_for(RIDEV_DEVNOTIFY, hidden_.get()); break;
      case DeviceEventFilter::Always: register_raw_input_for(RIDEV_DEVNOTIFY | RIDEV_INPUTSINK, hidden_.get()); break;
    }
  }

  std::string_view message_handler() const override { return kMessageHandler; }

 private:
  tallywren::Status<ShellError> create_window_impl(NativeWindow& window, const NativeWindowSpec& spec) override {
    const WindowOptions& o = spec.options;
    const std::wstring class_name = to_wide(o.class_name);
    if (!register_class(class_name.c_str(), &Win32Backend::window_proc)) {
      return tallywren::Err(ShellError{ShellErrorKind::Window, "cannot register the window class: " + last_error()});
    }
    NativeWindow* w = &window;
    w->backend = this;
    w->limits = o.size_limits;
    w->style = o.decorations ? (WS_CAPTION | WS_SYSMENU | WS_BORDER) : WS_POPUP;
    w->style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (o.resizable) w->style |= WS_THICKFRAME;
    if (o.minimizable) w->style |= WS_MINIMIZEBOX;
    if (o.maximizable && o.resizable) w->style |= WS_MAXIMIZEBOX;
    w->ex_style = o.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (o.always_on_top) w->ex_style |= WS_EX_TOPMOST;
    if (!o.focusable) w->ex_style |= WS_EX_NOACTIVATE;

    const UINT dpi = primary_monitor_dpi();
    const tallywren::LogicalSize inner = o.inner_size;
    const SIZE outer =
        outer_size(SIZE{to_physical(inner.width, dpi), to_physical(inner.height, dpi)}, w->style, w->ex_style, dpi);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (o.position) {
      x = to_physical(o.position->x, dpi);
      y = to_physical(o.position->y, dpi);
    } else if (o.center) {
      // The middle of the primary monitor's work area, frame included.
      MONITORINFO mi{};
      mi.cbSize = sizeof mi;
      if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi)) {
        x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - outer.cx) / 2;
        y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - outer.cy) / 2;
      }
    }

    const std::wstring title = to_wide(o.title);
    HWND hwnd = CreateWindowExW(w->ex_style, class_name.c_str(), title.c_str(), w->style, x, y, outer.cx, outer.cy,
                                nullptr, nullptr, this_module(), w);
    if (hwnd == nullptr)
      return tallywren::Err(ShellError{ShellErrorKind::Window, "cannot create the window: " + last_error()});
    w->hwnd.reset(hwnd);
    if (!o.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (o.content_protected) SetWindowDisplayAffinity(hwnd, WDA_MONITOR);
    w->icon = make_icon(spec.icon);
    if (w->icon) {
      SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(w->icon.get()));
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(w->icon.get()));
    }
    if (o.visible) {
      ShowWindow(hwnd, o.maximized ? SW_SHOWMAXIMIZED : (o.focused ? SW_SHOW : SW_SHOWNOACTIVATE));
      if (o.focused) SetForegroundWindow(hwnd);
    }

    // The web view. Without an installed engine the user is told, and the window fails.
    // The engine layer that hosts it injects spec.init_script into top-frame documents only;
    // WebView2 has no allow list of its own, so the script's origin check is what keeps it to
    // spec.init_script_origin there, and navigations elsewhere get nothing of it.
    if (runtime_version_.empty()) {
      show_missing_runtime_dialog();
      return fail_window(*w, std::string(kMissingEngineError));
    }
    if (auto st = attach_webview(*w, spec); !st) return fail_window(*w, st.error().message);
    return {};
  }

  void evaluate_script_impl(NativeWindow& w, const std::string& script) override {
    if (w.controller) w.controller->webview().execute_script(script);
  }

  void run_loop_impl() override {
    MSG msg{};
    while (!exit_requested()) {
      BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        end_loop();  // WM_QUIT
        break;
      }
      if (got == -1) break;
      if (!translate_menu_accelerators(menu_accelerators_, msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (failed()) break;
    }
  }

  void wake_loop_impl() override {
    if (hidden_) PostMessageW(hidden_.get(), WM_NULL, 0, 0);
  }

  // A window that never came to be: gone with its record, without a closing event.
  static tallywren::Err<ShellError> fail_window(NativeWindow& w, std::string details) {
    if (w.hwnd) SetWindowLongPtrW(w.hwnd.get(), GWLP_USERDATA, 0);
    return tallywren::Err(ShellError{ShellErrorKind::Window, std::move(details)});
  }

  // The window's web view: an environment from the engine settings, its controller over the
  // whole client area, then the scripts, the roads to the shell and the page.
  tallywren::Status<webview::EngineError> attach_webview(NativeWindow& w, const NativeWindowSpec& spec) {
    w.environment = TRY(engine_->create_environment(environment_options(spec)));
    w.controller = TRY(w.environment->create_controller(w.hwnd.get()));
    fit_webview(w);

    webview::WebView& view = w.controller->webview();
    view.add_startup_script(webview::StartupScript{spec.init_script});
    const WindowId id = w.id;
    view.serve_protocol(std::string(kIpcProtocol), [this, id](ProtocolRequest& request) {
      std::optional<SchemeResponse> response;
      guarded([&] {
        // A request whose window is gone gets the shell's answer for that, like any other.
        std::optional<WindowId> window = find_window(id) ? std::optional<WindowId>(id) : std::nullopt;
        if (ShellEvents* events = handler()) response = events->on_protocol_request(window, request);
      });
      return response;
    });
    view.on_message([this, id](const PageMessage& message) {
      guarded([&] {
        if (ShellEvents* events = handler()) events->on_page_message(id, message);
      });
    });
    view.navigate(spec.page_address);
    return {};
  }

  static void fit_webview(NativeWindow& w) {
    RECT client{};
    if (w.controller && GetClientRect(w.hwnd.get(), &client)) w.controller->set_bounds(client);
  }

  static std::string last_error() {
    DWORD code = GetLastError();
    return "os error " + std::to_string(code);
  }

  bool register_class(const wchar_t* name, WNDPROC proc) {
    if (registered_classes_.count(name)) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = this_module();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    registered_classes_.insert(name);
    return true;
  }

  static void register_raw_input_for(DWORD flags, HWND target) {
    RAWINPUTDEVICE devices[2] = {{1, 2, flags, target}, {1, 6, flags, target}};  // mouse, keyboard
    RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));                 // a refusal is ignored
  }

  // The waiting thread: announces itself with its id, then waits for messages until the loop ends.
  void start_wait_thread() {
    ready_message_ = RegisterWindowMessageW(L"twine::wait_thread_ready");
    auto spawned = tallywren::os::spawn_thread(
        kWaitThreadStack, tallywren::os::thread_body([hidden = hidden_.get(), ready = ready_message_] {
          // A runtime thread like any other: an id, no name, the stack guarantee.
          tallywren::rt::begin_thread(tallywren::rt::ThreadIdentity{tallywren::rt::next_thread_id(), {}});
          MSG m;
          PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
          PostMessageW(hidden, ready, GetCurrentThreadId(), 0);
          while (GetMessageW(&m, nullptr, 0, 0) > 0) {
          }
        }));
    if (!spawned) tallywren::rt::fatal_error("failed to spawn thread: " + spawned.error().debug());
    wait_thread_ = *spawned;
    MSG m;
    if (GetMessageW(&m, hidden_.get(), ready_message_, ready_message_) > 0) {
      wait_thread_id_ = static_cast<DWORD>(m.wParam);
    }
  }

  // Windows go first, without closing events: the loop is over.
  void release_window_impl(NativeWindow& w) override { SetWindowLongPtrW(w.hwnd.get(), GWLP_USERDATA, 0); }

  void release_loop_impl() override {
    if (wait_thread_.native != 0) {
      PostThreadMessageW(wait_thread_id_, WM_QUIT, 0, 0);
      (void)tallywren::os::join_thread(std::exchange(wait_thread_, {}));
    }
    hidden_.reset();
  }

  static LRESULT CALLBACK hidden_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  static LRESULT CALLBACK hidden_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Device input is taken and dropped: the shell has no use for it.
    if (msg == WM_INPUT) return DefWindowProcW(hwnd, msg, wparam, lparam);
    return self && self->class_proc_ ? CallWindowProcW(self->class_proc_, hwnd, msg, wparam, lparam)
                                     : DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* w = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    }
    auto* w = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (w == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_GETMINMAXINFO: {
        // The limits are of the client area: the frame comes on top.
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const UINT dpi = window_dpi(hwnd);
        const SIZE frame = outer_size(SIZE{0, 0}, w->style, w->ex_style, dpi);
        const SizeLimits& lim = w->limits;
        if (lim.min_width) info->ptMinTrackSize.x = to_physical(*lim.min_width, dpi) + frame.cx;
        if (lim.min_height) info->ptMinTrackSize.y = to_physical(*lim.min_height, dpi) + frame.cy;
        if (lim.max_width) info->ptMaxTrackSize.x = to_physical(*lim.max_width, dpi) + frame.cx;
        if (lim.max_height) info->ptMaxTrackSize.y = to_physical(*lim.max_height, dpi) + frame.cy;
        return 0;
      }
      case WM_SIZE:
        // The web view follows the client area; a minimised window keeps its last size.
        if (wparam != SIZE_MINIMIZED) w->backend->guarded([&] { fit_webview(*w); });
        return 0;
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_NCDESTROY: {
        Win32Backend* self = w->backend;
        const WindowId id = w->id;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        LRESULT r = DefWindowProcW(hwnd, msg, wparam, lparam);
        if (NativeWindow* gone = self->find_window(id)) {
          (void)gone->hwnd.release();  // already destroyed
          self->window_destroyed(id);
        }
        return r;
      }
      default: return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
  }

  UniqueWindow hidden_;
  WNDPROC class_proc_ = nullptr;
  UINT ready_message_ = 0;
  tallywren::os::ThreadHandle wait_thread_;
  DWORD wait_thread_id_ = 0;
  std::unique_ptr<webview::Engine> engine_;  // outlives every window's web view
  std::string runtime_version_;
  std::set<std::wstring> registered_classes_;
  std::vector<HACCEL> menu_accelerators_;  // one table per menu of the shell; none in this client
};

}  // namespace

namespace win32 {

bool translate_menu_accelerators(const std::vector<HACCEL>& menu_accelerators, MSG& message) {
  for (HACCEL table : menu_accelerators) {
    if (TranslateAcceleratorW(message.hwnd, table, &message)) return true;
  }
  return false;
}

}  // namespace win32

std::unique_ptr<Backend> make_win32_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace twine
