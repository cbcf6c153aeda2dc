// The stand-in engine of this build: no HTML engine can be embedded here, so its child window
// shows one sentence instead of the page, and it keeps everything it was given.
#include "backends/win32/webview_standin.h"

#include "os/os_profile.h"

#include <string_view>

namespace twine::webview {
namespace {

using tallywren::os::win::to_utf8;

// The stable runtime's client id with the engine's updater.
constexpr wchar_t kRuntimeClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// GetModuleHandleW(nullptr) gives the process's executable module, and class registration, window
// creation and unregistration all pass it, so they name the same class.
HINSTANCE this_module() { return GetModuleHandleW(nullptr); }

// The installed runtime's version where the engine's loader looks for it.
std::string find_installed_version() {
  // A fixed runtime folder named by the environment stands for an installed runtime.
  wchar_t folder[MAX_PATH];
  // The variable's name comes from the OS profile. The folder counts only when it holds the
  // runtime's executable, and then the reported version is the word "fixed", not a number.
  const std::wstring variable = tallywren::os::win::to_wide(tallywren::os::profile().fixed_runtime_variable);
  DWORD n = GetEnvironmentVariableW(variable.c_str(), folder, MAX_PATH);
  // n is the length on success, the needed size (at least MAX_PATH) when the buffer is short, or 0
  // when unset; only the first gives a usable folder.
  if (n > 0 && n < MAX_PATH) {
    std::wstring exe = std::wstring(folder) + L"\\msedgewebview2.exe";
    if (GetFileAttributesW(exe.c_str()) != INVALID_FILE_ATTRIBUTES) return "fixed";
  }
  // The machine-wide key is read in its 32-bit view, then the per-user key in the default view;
  // the first usable version wins.
  const struct {
    HKEY root;
    DWORD view;
  } places[] = {{HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY}, {HKEY_CURRENT_USER, 0}};
  for (const auto& place : places) {
    wchar_t version[64] = {};
    // A byte count one character short of the buffer, so the string keeps a terminator. A longer
    // value fails the read, and the loop tries the next place.
    DWORD size = sizeof version - sizeof(wchar_t);
    if (RegGetValueW(place.root, kRuntimeClientKey, L"pv", RRF_RT_REG_SZ | place.view, nullptr, version, &size) ==
        ERROR_SUCCESS) {
      std::wstring_view v(version);
      if (!v.empty() && v != L"0.0.0.0") return to_utf8(v);
    }
  }
  return {};
}

// "http://<scheme>.localhost/..." -> scheme; empty for any other address.
std::string protocol_of(std::string_view uri) {
  constexpr std::string_view prefix = "http://", suffix = ".localhost";
  if (uri.substr(0, prefix.size()) != prefix) return {};
  std::string_view host = uri.substr(prefix.size());
  host = host.substr(0, host.find_first_of("/?#"));
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return {};
  return std::string(host.substr(0, host.size() - suffix.size()));
}

class StandInEnvironment final : public Environment {
 public:
  explicit StandInEnvironment(EnvironmentOptions options) : options_(std::move(options)) {}

  tallywren::Result<std::unique_ptr<Controller>, EngineError> create_controller(HWND parent) override {
    // The controller is on the heap before its window exists because the window keeps its address;
    // each controller gets its own copy of the options.
    auto controller = std::make_unique<StandInController>(options_);
    if (!controller->create_window(parent)) {
      return tallywren::Err(
          EngineError{"cannot create the web view's window: os error " + std::to_string(GetLastError())});
    }
    return std::unique_ptr<Controller>(std::move(controller));
  }

 private:
  EnvironmentOptions options_;
};

class StandInEngine final : public Engine {
 public:
  // registered_ is set whether the class was new or already existed, and the destructor
  // unregisters it in both cases.
  ~StandInEngine() override {
    if (registered_) UnregisterClassW(kStandInWindowClass, this_module());
  }

  std::string installed_version() override { return find_installed_version(); }

  tallywren::Result<std::unique_ptr<Environment>, EngineError> create_environment(
      const EnvironmentOptions& options) override {
    // The class must exist before any controller's window can be created, so failure refuses the
    // environment itself.
    if (!register_class()) {
      return tallywren::Err(
          EngineError{"cannot register the web view's window class: os error " + std::to_string(GetLastError())});
    }
    return std::unique_ptr<Environment>(std::make_unique<StandInEnvironment>(options));
  }

 private:
  bool register_class() {
    if (registered_) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &StandInController::window_proc;
    wc.hInstance = this_module();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kStandInWindowClass;
    // A class of this name already registered counts as success, so a second engine in the process
    // does not fail here.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    registered_ = true;
    return true;
  }

  bool registered_ = false;
};

}  // namespace

// A later call for the same scheme replaces the earlier handler.
void StandInWebView::serve_protocol(const std::string& scheme, ProtocolHandler handler) {
  protocols_[scheme] = std::move(handler);
}

void StandInWebView::post_from_page(const std::string& message) {
  // The address is a lambda capturing this, so a handler reads the address current when it asks,
  // not when the text was posted.
  const PageMessage posted{.text = message, .page_address = [this] { return address_; }};
  for (const auto& handler : message_handlers_) handler(posted);
}

std::optional<SchemeResponse> StandInWebView::request_from_page(const SchemeRequest& request) {
  auto it = protocols_.find(protocol_of(request.uri));
  if (it == protocols_.end()) return std::nullopt;
  HeldProtocolRequest held(request);
  return it->second(held);
}

std::vector<std::string> StandInWebView::served_protocols() const {
  std::vector<std::string> names;
  // Names come out in the map's sorted order, not the order they were served.
  for (const auto& [scheme, handler] : protocols_) names.push_back(scheme);
  return names;
}

bool StandInController::create_window(HWND parent) {
  RECT client{};
  // The child starts out covering the parent's whole client area until set_bounds moves it.
  GetClientRect(parent, &client);
  // this is the creation parameter, so window_proc can store it when WM_NCCREATE arrives.
  window_.reset(CreateWindowExW(0, kStandInWindowClass, kStandInSentence, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                client.right, client.bottom, parent, nullptr, this_module(), this));
  return window_ != nullptr;
}

void StandInController::set_bounds(const RECT& bounds) {
  if (!window_) return;
  // RECT holds edges and MoveWindow wants a size: {10, 20, 110, 70} becomes 100 by 50 at (10, 20).
  MoveWindow(window_.get(), bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

LRESULT CALLBACK StandInController::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<StandInController*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Messages before WM_NCCREATE find null here; only WM_NCDESTROY uses self, and it checks for
  // null.
  auto* self = reinterpret_cast<StandInController*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_PAINT: {
      // The sentence in the middle of the area, wrapped to its width.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT area{};
      GetClientRect(hwnd, &area);
      // The system's message font, at the system's scale.
      NONCLIENTMETRICSW metrics{};
      metrics.cbSize = sizeof metrics;
      tallywren::os::win::UniqueGdi<HFONT> font;
      if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font.reset(CreateFontIndirectW(&metrics.lfMessageFont));
      }
      // If the metrics query or font creation fails, the stock GUI font is drawn with.
      HGDIOBJ old_font = SelectObject(dc, font ? font.get() : GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      RECT text = area;
      InflateRect(&text, -16, 0);
      constexpr UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
      // DT_CALCRECT only measures: it keeps the 16-pixel insets and sets bottom to the wrapped
      // sentence's height.
      DrawTextW(dc, kStandInSentence, -1, &text, format | DT_CALCRECT);
      const LONG height = text.bottom - text.top;
      text.left = area.left + 16;
      text.right = area.right - 16;
      // In a 300-pixel area a 40-pixel text starts at 130; taller text starts above the area.
      text.top = area.top + (area.bottom - area.top - height) / 2;
      text.bottom = text.top + height;
      DrawTextW(dc, kStandInSentence, -1, &text, format);
      // The old font goes back before the holder deletes the created one.
      SelectObject(dc, old_font);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCDESTROY:
      // Gone with its parent: nothing left for the controller to destroy.
      if (self != nullptr) (void)self->window_.release();
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

StandInController* standin_controller(HWND window) {
  wchar_t name[64] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // Process and class are checked first, so user data is read only from windows of this class.
  if (pid != GetCurrentProcessId() || GetClassNameW(window, name, 64) == 0 ||
      std::wstring_view(name) != kStandInWindowClass) {
    return nullptr;
  }
  return reinterpret_cast<StandInController*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

std::unique_ptr<Engine> make_engine() { return std::make_unique<StandInEngine>(); }

}  // namespace twine::webview
