#pragma once
// The interface between the shell (policy) and a toolkit+engine backend (mechanics).
// The shell decides what to create and how to answer; a backend only carries it out.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context/icon.h"
#include "core/result.h"
#include "shell/shell_error.h"
#include "shell/window_options.h"

namespace twine {

using WindowId = std::uint64_t;

// A request of the shell's custom protocol held whole (the Windows stand-in, tests).
struct SchemeRequest {
  std::string method;
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::vector<std::uint8_t> body;
};

// A request of the custom protocol, read from the engine only as far as the shell asks: the
// shell compares the key header before it asks for anything else of it. Every view stays
// valid while the request is being answered.
class ProtocolRequest {
 public:
  virtual ~ProtocolRequest() = default;
  virtual std::string_view method() = 0;
  // The last header of that name, by ASCII case-insensitive name; none when it is absent.
  virtual std::optional<std::string_view> header(std::string_view name) = 0;
  virtual void for_each_header(const std::function<void(std::string_view name, std::string_view value)>& visit) = 0;
  virtual std::string_view uri() = 0;
  // The body, or none when it holds more than `limit` bytes: reading stops there.
  virtual std::optional<std::vector<std::uint8_t>> body(std::size_t limit) = 0;
};

// The protocol request over one held whole.
class HeldProtocolRequest final : public ProtocolRequest {
 public:
  explicit HeldProtocolRequest(const SchemeRequest& request) : request_(request) {}
  std::string_view method() override { return request_.method; }
  std::optional<std::string_view> header(std::string_view name) override;
  void for_each_header(const std::function<void(std::string_view, std::string_view)>& visit) override {
    for (const auto& [name, value] : request_.headers) visit(name, value);
  }
  std::string_view uri() override { return request_.uri; }
  std::optional<std::vector<std::uint8_t>> body(std::size_t limit) override {
    if (request_.body.size() > limit) return std::nullopt;
    return request_.body;
  }

 private:
  const SchemeRequest& request_;
};

// A text a page posted through the engine's message handler, read in place: the shell scans
// it for the key and asks for the page's address only once the key is this run's.
struct PageMessage {
  std::string_view text;
  std::function<std::string()> page_address;  // the web view's current address; empty when unknown
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::vector<std::uint8_t> body;
};

// The one origin whose top-frame documents get the start-up script; every other document
// (frames, and any page the top frame navigates to elsewhere) gets none of it.
struct ScriptOrigin {
  std::string scheme;
  std::string host;                   // as serialized (IPv6 in brackets)
  std::optional<std::uint16_t> port;  // absent: the scheme's default
  friend bool operator==(const ScriptOrigin&, const ScriptOrigin&) = default;
};

// What a backend needs to make one native window with its web view; filled by the shell.
struct NativeWindowSpec {
  std::string label;
  WindowOptions options;
  WebviewAttributes webview;
  tallywren::RgbaIcon icon;
  std::optional<Color> background_color;  // of the web view, resolved by the shell
  std::string page_address;               // resolved by the shell
  std::string init_script;                // injected at document start into the top frame, and only
  ScriptOrigin init_script_origin;        // into documents of this origin
  std::string browser_arguments;          // for engines that take a command line
};

// Calls from the backend into the shell. A backend catches every exception at its C
// boundary, keeps it, and raises it again from run() once the callback has returned.
class ShellEvents {
 public:
  virtual ~ShellEvents() = default;
  virtual void on_ready() = 0;
  // The custom protocol "ipc", from the window whose web view sent it (none when the backend
  // cannot tell); nullopt = end the request without an answer.
  virtual std::optional<SchemeResponse> on_protocol_request(std::optional<WindowId> window,
                                                            ProtocolRequest& request) = 0;
  // A message posted by the page through window.ipc.postMessage.
  virtual void on_page_message(WindowId window, const PageMessage& message) = 0;
  virtual void on_window_closed(WindowId window) = 0;
  // The loop has ended; its resources are still there and go right after.
  virtual void on_loop_destroyed() = 0;
};

enum class DeviceEventFilter { Always, Unfocused, Never };

struct EventLoopOptions {
  bool any_thread = false;
  bool dpi_aware = true;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Step 3 of the build: the event loop on the main thread.
  [[nodiscard]] virtual tallywren::Status<ShellError> create_event_loop(const EventLoopOptions& options) = 0;
  // Raw input registration; failures are ignored. No-op where the system has no such thing.
  virtual void register_raw_input(DeviceEventFilter filter) = 0;
  [[nodiscard]] virtual tallywren::Result<WindowId, ShellError> create_window(const NativeWindowSpec& spec) = 0;
  virtual void evaluate_script(WindowId window, const std::string& script) = 0;
  // Runs the loop: on_ready first, then events until request_exit or WM_QUIT, then
  // on_loop_destroyed, then the loop's resources are released. Returns the exit code;
  // after a failure caught inside a callback, releases the resources and rethrows it.
  // Only one handler at a time: run() while another is in place is a fatal assertion.
  virtual int run(ShellEvents& events) = 0;
  virtual void request_exit(int code) = 0;
  // The script expression that names the engine's message handler, the object whose
  // postMessage(text) reaches on_page_message; empty where pages have none. The shell builds
  // window.ipc over it and puts that first, behind the same origin check as the rest.
  virtual std::string_view message_handler() const { return {}; }
};

}  // namespace twine
