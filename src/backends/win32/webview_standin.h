#pragma once
// The stand-in engine: everything of a web view that needs no HTML engine. Its child window
// tells the person at the screen why there is no page; it keeps what it was given, and lets
// a test act as the page (post a message, send a protocol request).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backends/win32/webview.h"
#include "os/windows/win32.h"

namespace twine::webview {

inline constexpr wchar_t kStandInWindowClass[] = L"twine_webview_standin";
inline constexpr wchar_t kStandInSentence[] =
    L"This build has no web engine, so it cannot show the Tallywren front end.";

class StandInWebView final : public WebView {
 public:
  void add_startup_script(StartupScript script) override { startup_scripts_.push_back(std::move(script)); }
  void serve_protocol(const std::string& scheme, ProtocolHandler handler) override;
  void on_message(MessageHandler handler) override { message_handlers_.push_back(std::move(handler)); }
  void execute_script(const std::string& script) override { executed_scripts_.push_back(script); }
  void navigate(const std::string& address) override { address_ = address; }
  std::string page_address() const override { return address_; }

  // What a page would hand the engine: a posted text, a request to "http://<scheme>.localhost/".
  // An address of no served protocol goes unanswered.
  void post_from_page(const std::string& message);
  std::optional<SchemeResponse> request_from_page(const SchemeRequest& request);

  const std::vector<StartupScript>& startup_scripts() const { return startup_scripts_; }
  const std::vector<std::string>& executed_scripts() const { return executed_scripts_; }
  std::vector<std::string> served_protocols() const;

 private:
  std::vector<StartupScript> startup_scripts_;
  std::map<std::string, ProtocolHandler> protocols_;
  std::vector<MessageHandler> message_handlers_;
  std::vector<std::string> executed_scripts_;
  std::string address_;
};

class StandInController final : public Controller {
 public:
  explicit StandInController(EnvironmentOptions environment) : environment_(std::move(environment)) {}
  [[nodiscard]] bool create_window(HWND parent);
  void set_bounds(const RECT& bounds) override;
  WebView& webview() override { return view_; }

  StandInWebView& standin_view() { return view_; }
  const EnvironmentOptions& environment() const { return environment_; }
  HWND window() const { return window_.get(); }

  // The procedure of the stand-in's window class.
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  EnvironmentOptions environment_;
  StandInWebView view_;
  tallywren::os::win::UniqueWindow window_;
};

// The stand-in behind one of its child windows; nullptr for any other window.
StandInController* standin_controller(HWND window);

}  // namespace twine::webview
