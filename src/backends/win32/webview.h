#pragma once
// The web view engine as the Win32 backend needs it, and nothing more: the installed runtime,
// an environment, a controller that is a child window of one of ours, and its web view. One
// engine is built per binding; this build carries the stand-in (webview_standin.cpp).
//
// Every call is made on the window's thread. An engine that works asynchronously completes
// each call before returning (pumping messages meanwhile) and calls the handlers below from
// that thread's message dispatch, never from another thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "shell/backend.h"

namespace twine::webview {

// How the engine is set up before any web view exists; texts are UTF-8.
struct EnvironmentOptions {
  std::string browser_arguments;          // the engine's command line
  std::string language;                   // a locale name; empty: the engine's own choice
  std::string target_compatible_version;  // the oldest runtime the client is written against
  std::string user_data_folder;           // empty: the engine's own default folder
  friend bool operator==(const EnvironmentOptions&, const EnvironmentOptions&) = default;
};

// A script run in the top frame of every document as it is created, before the page's own.
struct StartupScript {
  std::string source;
  // Which pages get it: every top-frame document. A rule naming the origins that may have
  // it belongs here, and the engine applies it before each injection.
  friend bool operator==(const StartupScript&, const StartupScript&) = default;
};

// A request of a protocol the web view serves, read from the engine as the handler asks;
// nullopt ends it without an answer.
using ProtocolHandler = std::function<std::optional<SchemeResponse>(ProtocolRequest&)>;
// A text that the page posted, with the address of the page that posted it.
using MessageHandler = std::function<void(const PageMessage& message)>;

// Failures of the engine, as text for the shell's window error.
struct EngineError {
  std::string message;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void add_startup_script(StartupScript script) = 0;
  // Pages reach `scheme` as "http://<scheme>.localhost/...": the engine has no custom schemes.
  virtual void serve_protocol(const std::string& scheme, ProtocolHandler handler) = 0;
  virtual void on_message(MessageHandler handler) = 0;
  // Runs a script in the top frame of the current page; its result is not wanted.
  virtual void execute_script(const std::string& script) = 0;
  virtual void navigate(const std::string& address) = 0;
  // The current page's address: the navigation target until the engine has a page.
  virtual std::string page_address() const = 0;
};

// The web view's child window inside one of our windows. Released with it.
class Controller {
 public:
  virtual ~Controller() = default;
  // In client coordinates of the parent window.
  virtual void set_bounds(const RECT& bounds) = 0;
  virtual WebView& webview() = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  [[nodiscard]] virtual tallywren::Result<std::unique_ptr<Controller>, EngineError> create_controller(HWND parent) = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // The installed runtime's version, as the engine's loader finds it; empty when none.
  virtual std::string installed_version() = 0;
  [[nodiscard]] virtual tallywren::Result<std::unique_ptr<Environment>, EngineError> create_environment(
      const EnvironmentOptions& options) = 0;
};

// The engine of this build.
std::unique_ptr<Engine> make_engine();

}  // namespace twine::webview
