// The shell's backend on GTK 3 with WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <map>
#include <memory>
#include <string>

#include "main/runtime.h"
#include "platform/os.h"
#include "shell/backend.h"
#include "shell/callback_guard.h"
#include "shell/loop_handler_slot.h"
#include "shell/shell.h"

namespace twine {
namespace {

// Owns one GObject reference.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Adopts a reference the caller already holds; none is added, so pass what a *_new call
  // returned, not a borrowed pointer.
  explicit GObjectRef(T* p) : p_(p) {}
  GObjectRef(GObjectRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Drops the held reference before taking the other's; the source is left empty, so its
  // destructor unrefs nothing.
  GObjectRef& operator=(GObjectRef&& o) noexcept {
    reset();
    p_ = std::exchange(o.p_, nullptr);
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }
  // The pointer is cleared after the unref, so a later reset or the destructor does nothing.
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Lets the GBytes holding a posted message's text be released at the end of on_message's scope.
struct GBytesDeleter {
  void operator()(GBytes* p) const { g_bytes_unref(p); }
};
using GBytes_ = std::unique_ptr<GBytes, GBytesDeleter>;

// What the page itself gets on top of the shell's script: the message road's entry point.
// The handler and its method are taken at document start, so that a page replacing either
// later never sees what the bridge posts.
constexpr char kMessageRoadScript[] =
    ";(function () { 'use strict'; const apply = Reflect.apply; const handler = window.webkit.messageHandlers.ipc;"
    " const post = handler.postMessage; Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage:"
    " function (message) { apply(post, handler, [message]); } }), enumerable: false, writable: false,"
    " configurable: false }); })();";

class GtkWebkitBackend;

// One shell window, its GTK toplevel and the web view inside it. Signal handlers receive a pointer
// to this record as user data; on_destroy and release_loop clear the widget pointers when GTK
// destroys them.
struct NativeWindow {
  // Lets the static signal callbacks, which receive only this record, reach the backend.
  GtkWebkitBackend* backend = nullptr;
  WindowId id = 0;
  GtkWidget* window = nullptr;           // owned by GTK's toplevel list until destroyed
  WebKitWebView* webview = nullptr;      // owned by the window
  // Our reference to the content manager that carries this window's page script and message
  // handler.
  GObjectRef<WebKitUserContentManager> content;
  // Empty when the spec's icon is not used.
  GObjectRef<GdkPixbuf> icon;
};

class GtkWebkitBackend final : public Backend {
 public:
  // Clears the shared owner only when it still points here, so a newer backend that took it over
  // keeps receiving scheme requests.
  ~GtkWebkitBackend() override {
    if (scheme_owner_ == this) scheme_owner_ = nullptr;
  }

  // Starts GTK, takes the default web context, registers the ipc scheme for the first backend
  // only, and makes the script engine install its handlers before the overflow report is put back
  // in front.
  tallywren::Status<ShellError> create_event_loop(const EventLoopOptions&) override {
    // gtk_init_check returns false instead of exiting when no display opens, so the failure
    // reaches the caller as a ShellError.
    if (!gtk_init_check(nullptr, nullptr)) {
      return tallywren::Err(ShellError{"Runtime", "Failed to initialize GTK: cannot open the display"});
    }
    g_set_prgname("tallywren-desktop");
    context_ = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // The default context takes a scheme once per process; requests go to the newest backend.
    scheme_owner_ = this;
    // The function-local static runs the registration once; later backends rely on scheme_owner_
    // alone, and the callback carries no user data that could point at a freed backend.
    static const bool registered = [&] {
      webkit_web_context_register_uri_scheme(context_, "ipc", &GtkWebkitBackend::on_scheme_request, nullptr, nullptr);
      // Secure and CORS-enabled, so the HTTPS front end may call it.
      webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
      return true;
    }();
    (void)registered;
    // The script engine installs its fault handlers, without the alternate stack, when it
    // first starts; start it now and put the runtime's overflow report back in front.
    GObjectRef<JSCContext> engine(jsc_context_new());
    // Only the context's creation matters here, so it is dropped at once.
    engine.reset();
    tallywren::os::reclaim_fault_handlers();
    return {};
  }

  // Raw device input is not offered on this backend; the filter is dropped.
  void register_raw_input(DeviceEventFilter) override {}

  // Builds the toplevel and its web view from the spec, wires the page script and message handler,
  // places and shows the window, starts loading, and only then records it. Ids start at 1 and rise
  // by one per window.
  tallywren::Result<WindowId, ShellError> create_window(const NativeWindowSpec& spec) override {
    const WindowOptions& o = spec.options;
    const WebviewAttributes& a = spec.webview;
    auto w = std::make_unique<NativeWindow>();
    w->backend = this;
    w->id = ++next_id_;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, o.title.c_str());
    // GTK works in logical pixels; the monitor's scale is applied by GDK.
    tallywren::LogicalSize size = o.inner_size.value_or(tallywren::LogicalSize{800, 600});
    const int width = round_to_pixels(size.width);
    const int height = round_to_pixels(size.height);
    gtk_window_set_default_size(win, width, height);
    GdkGeometry geometry{};
    int hints = 0;
    const SizeLimits& lim = o.size_limits;
    // A minimum is set when either side has one; the missing side becomes 0, so only min_width 300
    // gives 300 by 0.
    if (lim.min_width || lim.min_height) {
      geometry.min_width = round_to_pixels(lim.min_width.value_or(0));
      geometry.min_height = round_to_pixels(lim.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    // Likewise for a maximum, with the missing side taken from G_MAXINT16 (32767) so that side
    // stays effectively unlimited.
    if (lim.max_width || lim.max_height) {
      geometry.max_width = round_to_pixels(lim.max_width.value_or(G_MAXINT16));
      geometry.max_height = round_to_pixels(lim.max_height.value_or(G_MAXINT16));
      hints |= GDK_HINT_MAX_SIZE;
    }
    // Hints are applied only when a limit was given, so an empty limit record leaves GTK's
    // defaults.
    if (hints) gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(win, o.resizable);
    gtk_window_set_decorated(win, o.decorations);
    gtk_window_set_deletable(win, o.closable);
    gtk_window_set_accept_focus(win, o.focusable);
    gtk_window_set_focus_on_map(win, o.focused);
    gtk_window_set_keep_above(win, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
    if (o.visible_on_all_workspaces) gtk_window_stick(win);

    // The icon is used only when the byte count is exactly width × height × 4 RGBA bytes: 32 by 32
    // needs 4096; any other count leaves the default icon.
    if (spec.icon.width > 0 && spec.icon.rgba.size() == std::size_t(spec.icon.width) * spec.icon.height * 4) {
      // The pixels are a compiled-in constant: the pixbuf only refers to them.
      w->icon = GObjectRef<GdkPixbuf>(gdk_pixbuf_new_from_data(
          spec.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec.icon.width),
          static_cast<int>(spec.icon.height), static_cast<int>(spec.icon.width * 4), nullptr, nullptr));
      gtk_window_set_icon(win, w->icon.get());
    }

    // A fresh content manager per window keeps each window's script and message handler apart.
    w->content = GObjectRef<WebKitUserContentManager>(webkit_user_content_manager_new());
    // The engine's patterns cannot name a port: this admits the scheme and host, and the
    // shell's script checks the whole origin itself before it does anything.
    const std::string allowed = spec.init_script_origin.scheme + "://" + spec.init_script_origin.host + "/*";
    // The list ends in nullptr; the script goes to top-level frames only, at document start.
    const char* const allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(w->content.get(), user_script);
    // Once added, the content manager holds the script, so our reference is dropped.
    webkit_user_script_unref(user_script);
    // Connected with the window record as data, so on_message knows which window posted.
    g_signal_connect(w->content.get(), "script-message-received::ipc", G_CALLBACK(&GtkWebkitBackend::on_message),
                     w.get());
    webkit_user_content_manager_register_script_message_handler(w->content.get(), "ipc");

    // The view shares the backend's context, which carries the ipc scheme, and uses this window's
    // content manager.
    w->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                              "user-content-manager", w->content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->webview);
    if (a.user_agent) webkit_settings_set_user_agent(settings, a.user_agent->c_str());
    // Developer tools stay off unless the attributes ask for them.
    webkit_settings_set_enable_developer_extras(settings, a.devtools.value_or(false));
    webkit_settings_set_enable_javascript(settings, !a.javascript_disabled);
    webkit_settings_set_media_playback_requires_user_gesture(settings, !a.autoplay);
    // The web view's own colour wins over the window's; channels are scaled from 0–255 to 0–1, so
    // 128 gives about 0.502.
    if (auto c = a.background_color ? a.background_color : o.background_color) {
      GdkRGBA rgba{c->red / 255.0, c->green / 255.0, c->blue / 255.0, c->alpha / 255.0};
      webkit_web_view_set_background_color(w->webview, &rgba);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->webview));
    // The record stays owned by windows_ until on_destroy erases it.
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkWebkitBackend::on_destroy), w.get());

    // An explicit position wins over centring; centring uses the requested size, not the size
    // after maximising.
    if (o.position) {
      gtk_window_move(win, round_to_pixels(o.position->x), round_to_pixels(o.position->y));
    } else if (o.center) {
      center_in_primary_work_area(win, width, height);
    }
    if (o.maximized) gtk_window_maximize(win);
    if (o.fullscreen) gtk_window_fullscreen(win);
    // Everything is shown first and the window then hidden when asked, so the child web view is
    // marked visible even in a window that starts hidden.
    gtk_widget_show_all(w->window);
    if (!o.visible) gtk_widget_hide(w->window);
    // Present is skipped for a hidden window, since presenting would show it.
    if (o.focused && o.visible) gtk_window_present(win);

    webkit_web_view_load_uri(w->webview, spec.page_address.c_str());
    // The id is copied because moving the record into the map empties the pointer.
    WindowId id = w->id;
    windows_.emplace(id, std::move(w));
    return id;
  }

  // Unknown ids and closed views are ignored; no result callback is given, so the script's outcome
  // is not seen.
  void evaluate_script(WindowId id, const std::string& script) override {
    auto it = windows_.find(id);
    if (it == windows_.end() || !it->second->webview) return;
    webkit_web_view_evaluate_javascript(it->second->webview, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Nothing for unknown or closed windows, or while the view has no address yet.
  std::optional<std::string> page_address(WindowId id) override {
    auto it = windows_.find(id);
    if (it == windows_.end() || !it->second->webview) return std::nullopt;
    const char* uri = webkit_web_view_get_uri(it->second->webview);
    if (!uri) return std::nullopt;
    return std::string(uri);
  }

  // Installs the events handler for the loop's duration, sends on_ready, runs GTK's main loop,
  // reports the loop's end, tears down what windows remain and only then rethrows a failure a
  // callback caught.
  int run(ShellEvents& events) override {
    LoopHandlerSlot::Installed installed(handler_, events);
    // The start event comes before the first message is taken.
    events.on_ready();
    // A request_exit made during on_ready has no running loop to quit, so the flag skips the loop
    // entirely.
    if (!exit_requested_) gtk_main();
    // The handler hears of the loop's end while its windows are still there.
    if (!guard_.failed()) guarded([&] { events.on_loop_destroyed(); });
    release_loop();
    // Rethrown after the windows are gone, so the failure leaves through run and never through
    // GLib.
    guard_.rethrow_if_failed();
    return exit_code_;
  }

  // Records the code for run to return; the flag also covers a request made before gtk_main
  // starts, when there is no level to quit.
  void request_exit(int code) override {
    exit_code_ = code;
    exit_requested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  std::string platform_name() const override { return "linux"; }

  std::string message_road_script() const override { return kMessageRoadScript; }

 private:
  // Every callback from C passes through here: nothing may unwind into GLib.
  template <class F>
  void guarded(F&& f) {
    // Ends the loop with code 101 when the call did not complete and the guard recorded a failure.
    if (!guard_.run(std::forward<F>(f)) && guard_.failed()) request_exit(101);
  }

  // Centres on the primary monitor's work area, falling back to monitor 0: a work area at x 0,
  // 1920 wide, and a window 800 wide give x 560.
  static void center_in_primary_work_area(GtkWindow* win, int w, int h) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(win, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  }

  // The windows that are still open go without closing events: the loop is over.
  void release_loop() {
    // The map is moved out and the moved-from one cleared, so windows_ is surely empty while the
    // widgets go.
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [id, w] : windows) {
      if (!w->window) continue;
      // Disconnecting first keeps on_destroy from firing, so there is no closing event and no
      // erase from the map being walked.
      g_signal_handlers_disconnect_by_data(w->window, w.get());
      gtk_widget_destroy(std::exchange(w->window, nullptr));
      w->webview = nullptr;
    }
  }

  // A linear search by web view, for scheme requests, which name only the view.
  NativeWindow* find_by_view(WebKitWebView* view) {
    for (auto& [id, w] : windows_)
      if (w->webview == view) return w.get();
    return nullptr;
  }

  // GTK has destroyed the window: the widget pointers are cleared before the shell hears of it,
  // and the record is erased last.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    GtkWebkitBackend* self = w->backend;
    // Copied because the erase at the end frees the record that holds it.
    WindowId id = w->id;
    w->webview = nullptr;
    w->window = nullptr;
    self->guarded([&] {
      if (ShellEvents* events = self->handler_.get()) events->on_window_closed(id);
    });
    self->windows_.erase(id);
  }

  // Passes a string posted to the ipc handler on with the window's id and the page address current
  // at that moment.
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    GtkWebkitBackend* self = w->backend;
    self->guarded([&] {
      JSCValue* value = webkit_javascript_result_get_js_value(result);
      if (!value || !jsc_value_is_string(value)) return;  // the bridge posts text only
      // By its length: a NUL inside the text must not end it here.
      GBytes_ bytes(jsc_value_to_string_as_bytes(value));
      gsize size = 0;
      // A null GBytes or null data gives an empty text.
      const auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
      const std::string text = data ? std::string(data, size) : std::string();
      std::string address;
      if (w->webview) {
        if (const char* uri = webkit_web_view_get_uri(w->webview)) address = uri;
      }
      if (ShellEvents* events = self->handler_.get()) events->on_page_message(w->id, text, address);
    });
  }

  // Requests go to scheme_owner_, since the registration carries no user data. A request is
  // finished with the shell's response, or with a permission error when there is no owner, no
  // handler or no response, or the callback failed.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    GtkWebkitBackend* self = scheme_owner_;
    bool answered = false;
    if (self) self->guarded([&] {
      WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
      NativeWindow* w = view ? self->find_by_view(view) : nullptr;
      SchemeRequest req;
      // A request without a method is treated as GET.
      req.method = webkit_uri_scheme_request_get_http_method(request) ? webkit_uri_scheme_request_get_http_method(request) : "GET";
      req.uri = webkit_uri_scheme_request_get_uri(request);
      if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) req.headers.emplace_back(name, value);
      }
      // The body stream is read to its end and unreffed here.
      if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        read_all(body, req.body);
        g_object_unref(body);
      }
      // A request whose web view is not ours goes to the shell as well, which answers it.
      std::optional<SchemeResponse> response;
      if (ShellEvents* events = self->handler_.get()) {
        response = events->on_protocol_request(w ? std::optional<WindowId>(w->id) : std::nullopt, req);
      }
      if (response) {
        finish(request, *response);
        answered = true;
      }
    });
    if (!answered) {
      // A dropped call: end the request without an answer the page could take for a result.
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "call dropped");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
  }

  // Reads in 16 KiB pieces; end of stream (0) and an error (-1) both stop the loop, keeping what
  // was read.
  static void read_all(GInputStream* stream, std::vector<std::uint8_t>& out) {
    std::uint8_t buf[16384];
    for (;;) {
      gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
  }

  // The body is copied into GBytes, and the memory stream keeps its own reference to them, so ours
  // is dropped at once.
  static void finish(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectRef<WebKitURISchemeResponse> resp(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(resp.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      // Content-Type is matched regardless of case and set as the response's content type, while
      // also kept among the headers.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(resp.get(), value.c_str());
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(resp.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, resp.get());
  }

  // Shared by every backend: the one that last created an event loop, read by on_scheme_request.
  static inline GtkWebkitBackend* scheme_owner_ = nullptr;
  WebKitWebContext* context_ = nullptr;  // the default context, not ours to free
  LoopHandlerSlot handler_;
  std::map<WindowId, std::unique_ptr<NativeWindow>> windows_;
  // The last id handed out; 0 is never a window's id.
  WindowId next_id_ = 0;
  CallbackGuard guard_;
  int exit_code_ = 0;
  // Set by request_exit, so a request made before gtk_main starts still stops run.
  bool exit_requested_ = false;
};

}  // namespace

// Each call gives a new backend; its create_event_loop makes it the scheme owner.
std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<GtkWebkitBackend>(); }

}  // namespace twine
