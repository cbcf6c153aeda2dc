// The shell's backend on GTK 3 with WebKitGTK 4.1.
#include "backends/gtk_webkit/backend_gtk_webkit.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/url/percent_encoding.h"
#include "os/os.h"
#include "shell/backend.h"
#include "shell/backend_base.h"
#include "shell/ipc_protocol.h"

namespace twine {
namespace {

// Owns one GObject reference.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  explicit GObjectRef(T* p) : p_(p) {}
  GObjectRef(GObjectRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& o) noexcept {
    reset();
    p_ = std::exchange(o.p_, nullptr);
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Owns one source of the default main context until it ends itself (`ended`) or goes.
class OwnedSource {
 public:
  OwnedSource() = default;
  OwnedSource(const OwnedSource&) = delete;
  OwnedSource& operator=(const OwnedSource&) = delete;
  ~OwnedSource() { reset(); }
  void reset(guint id = 0) {
    if (id_) g_source_remove(id_);
    id_ = id;
  }
  void ended() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

// Owners of the other kinds of reference the toolkit hands out.
template <class T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* p) const { Free(p); }
};
using OwnedBytes = std::unique_ptr<GBytes, FreeWith<GBytes, g_bytes_unref>>;
using OwnedError = std::unique_ptr<GError, FreeWith<GError, g_error_free>>;
using OwnedUserScript = std::unique_ptr<WebKitUserScript, FreeWith<WebKitUserScript, webkit_user_script_unref>>;
using OwnedHeaders = std::unique_ptr<SoupMessageHeaders, FreeWith<SoupMessageHeaders, soup_message_headers_unref>>;

// The engine's handler of the message road, registered under this name on every web view's
// content manager, and the expression that names it in a page.
#define TW_MESSAGE_HANDLER_NAME "ipc"
constexpr const char* kMessageHandlerName = TW_MESSAGE_HANDLER_NAME;
constexpr std::string_view kMessageHandler = "window.webkit.messageHandlers." TW_MESSAGE_HANDLER_NAME;

// How long the page's calls must have stopped before the heap is trimmed.
constexpr guint kTrimAfterCallsS = 2;

class GtkWebkitBackend;

// A request of the custom protocol as the engine holds it: each part is asked of the engine
// only when the shell reads it.
class GtkProtocolRequest final : public ProtocolRequest {
 public:
  explicit GtkProtocolRequest(WebKitURISchemeRequest* request) : request_(request) {}

  std::string_view method() override {
    const char* method = webkit_uri_scheme_request_get_http_method(request_);
    return method ? method : "GET";
  }

  std::optional<std::string_view> header(std::string_view name) override {
    std::optional<std::string_view> found;
    for_each_header([&](std::string_view n, std::string_view value) {
      if (tallywren::ascii_equals_ignoring_case(n, name)) found = value;
    });
    return found;
  }

  void for_each_header(const std::function<void(std::string_view, std::string_view)>& visit) override {
    // Asked of the engine once: the key's header and then the rest come from the same.
    if (!headers_) headers_ = webkit_uri_scheme_request_get_http_headers(request_);
    SoupMessageHeaders* headers = headers_;
    if (!headers) return;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) visit(name, value);
  }

  std::string_view uri() override {
    const char* uri = webkit_uri_scheme_request_get_uri(request_);
    return uri ? uri : "";
  }

  // Asked for an admitted call only. The engine fails on some bodies a page can make (a Blob,
  // a File in a form), which the bridge never sends: its payloads go as JSON text or bytes.
  std::optional<std::vector<std::uint8_t>> body(std::size_t limit) override {
    std::vector<std::uint8_t> out;
    GObjectRef<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request_));
    if (!stream.get()) return out;
    // The engine hands the body over from memory: its size is known before any of it is read.
    if (G_IS_SEEKABLE(stream.get()) && g_seekable_can_seek(G_SEEKABLE(stream.get()))) {
      GSeekable* seekable = G_SEEKABLE(stream.get());
      if (g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) {
        const goffset size = g_seekable_tell(seekable);
        if (size > 0 && static_cast<std::uint64_t>(size) > limit) return std::nullopt;
        if (size > 0) out.reserve(static_cast<std::size_t>(size));
        if (!g_seekable_seek(seekable, 0, G_SEEK_SET, nullptr, nullptr)) return out;
      }
    }
    std::uint8_t buf[65536];
    for (;;) {
      const gssize n = g_input_stream_read(stream.get(), buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      if (static_cast<std::size_t>(n) > limit - out.size()) return std::nullopt;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

 private:
  WebKitURISchemeRequest* request_;
  SoupMessageHeaders* headers_ = nullptr;  // the request's own
};

struct NativeWindow {
  GtkWebkitBackend* backend = nullptr;
  WindowId id = 0;
  GtkWidget* window = nullptr;       // owned by GTK's toplevel list until destroyed
  WebKitWebView* webview = nullptr;  // owned by the window
  GObjectRef<WebKitUserContentManager> content;
  GObjectRef<GdkPixbuf> icon;
};

class GtkWebkitBackend final : public BackendBase<NativeWindow> {
 public:
  ~GtkWebkitBackend() override {
    release_loop();
    if (scheme_owner_ == this) scheme_owner_ = nullptr;
  }

  tallywren::Status<ShellError> create_event_loop(const EventLoopOptions&) override {
    if (!gtk_init_check(nullptr, nullptr)) {
      return tallywren::Err(ShellError{ShellErrorKind::Runtime, "Failed to initialize GTK: cannot open the display"});
    }
    g_set_prgname("tallywren-desktop");
    context_ = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // The default context takes a scheme once per process; requests go to the newest backend.
    scheme_owner_ = this;
    static const bool registered = [&] {
      const std::string scheme(kIpcProtocol);
      webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkWebkitBackend::on_scheme_request, nullptr,
                                             nullptr);
      // Secure and CORS-enabled, so the HTTPS front end may call it.
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
      return true;
    }();
    (void)registered;
    return {};
  }

  void register_raw_input(DeviceEventFilter) override {}

  std::string_view message_handler() const override { return kMessageHandler; }

 private:
  tallywren::Status<ShellError> create_window_impl(NativeWindow& window, const NativeWindowSpec& spec) override {
    const WindowOptions& o = spec.options;
    const WebviewAttributes& a = spec.webview;
    NativeWindow* w = &window;
    w->backend = this;
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->window);
    gtk_window_set_title(win, o.title.c_str());
    // GTK works in logical pixels; the monitor's scale is applied by GDK.
    const int width = round_to_pixels(o.inner_size.width);
    const int height = round_to_pixels(o.inner_size.height);
    gtk_window_set_default_size(win, width, height);
    GdkGeometry geometry{};
    int hints = 0;
    const SizeLimits& lim = o.size_limits;
    if (lim.min_width || lim.min_height) {
      geometry.min_width = round_to_pixels(lim.min_width.value_or(0));
      geometry.min_height = round_to_pixels(lim.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (lim.max_width || lim.max_height) {
      geometry.max_width = round_to_pixels(lim.max_width.value_or(G_MAXINT16));
      geometry.max_height = round_to_pixels(lim.max_height.value_or(G_MAXINT16));
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(win, o.resizable);
    gtk_window_set_decorated(win, o.decorations);
    gtk_window_set_deletable(win, o.closable);
    gtk_window_set_accept_focus(win, o.focusable);
    gtk_window_set_focus_on_map(win, o.focused);
    gtk_window_set_keep_above(win, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
    if (o.visible_on_all_workspaces) gtk_window_stick(win);

    if (spec.icon.width > 0 && spec.icon.rgba.size() == std::size_t(spec.icon.width) * spec.icon.height * 4) {
      // The pixels are a compiled-in constant: the pixbuf only refers to them.
      w->icon = GObjectRef<GdkPixbuf>(gdk_pixbuf_new_from_data(
          spec.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec.icon.width),
          static_cast<int>(spec.icon.height), static_cast<int>(spec.icon.width * 4), nullptr, nullptr));
      gtk_window_set_icon(win, w->icon.get());
    }

    w->content = GObjectRef<WebKitUserContentManager>(webkit_user_content_manager_new());
    // The engine's patterns cannot name a port: this admits the scheme and host, and the
    // shell's script checks the whole origin itself before it does anything.
    const std::string allowed = spec.init_script_origin.scheme + "://" + spec.init_script_origin.host + "/*";
    const char* const allow_list[] = {allowed.c_str(), nullptr};
    OwnedUserScript user_script(webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                                       nullptr));
    webkit_user_content_manager_add_script(w->content.get(), user_script.get());
    g_signal_connect(w->content.get(), "script-message-received::" TW_MESSAGE_HANDLER_NAME,
                     G_CALLBACK(&GtkWebkitBackend::on_message), w);
    webkit_user_content_manager_register_script_message_handler(w->content.get(), kMessageHandlerName);

    w->webview = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", w->content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->webview);
    if (a.user_agent) webkit_settings_set_user_agent(settings, a.user_agent->c_str());
    webkit_settings_set_enable_developer_extras(settings, a.devtools.value_or(false));
    webkit_settings_set_enable_javascript(settings, !a.javascript_disabled);
    webkit_settings_set_media_playback_requires_user_gesture(settings, !a.autoplay);
    if (const auto& c = spec.background_color) {
      GdkRGBA rgba{c->red / 255.0, c->green / 255.0, c->blue / 255.0, c->alpha / 255.0};
      webkit_web_view_set_background_color(w->webview, &rgba);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->webview));
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkWebkitBackend::on_destroy), w);

    if (o.position) {
      gtk_window_move(win, round_to_pixels(o.position->x), round_to_pixels(o.position->y));
    } else if (o.center) {
      center_in_primary_work_area(win, width, height);
      // A window manager adds its frame only as it maps the window: the frame is centred then.
      g_signal_connect(w->window, "map-event", G_CALLBACK(&GtkWebkitBackend::on_mapped_centre_frame), nullptr);
    }
    if (o.maximized) gtk_window_maximize(win);
    if (o.fullscreen) gtk_window_fullscreen(win);
    gtk_widget_show_all(w->window);
    if (!o.visible) gtk_widget_hide(w->window);
    if (o.focused && o.visible) gtk_window_present(win);

    webkit_web_view_load_uri(w->webview, spec.page_address.c_str());
    return {};
  }

  void evaluate_script_impl(NativeWindow& w, const std::string& script) override {
    if (!w.webview) return;
    webkit_web_view_evaluate_javascript(w.webview, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void run_loop_impl() override { gtk_main(); }

  void wake_loop_impl() override {
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void release_loop_impl() override { trim_timer_.reset(); }

  static void center_in_primary_work_area(GtkWindow* win, int w, int h) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(win, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  }

  // Once: the window's outer frame, the manager's decorations counted, in the middle of the
  // work area. Without a window manager the frame is the window, which stays where it is.
  static gboolean on_mapped_centre_frame(GtkWidget* widget, GdkEvent*, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_mapped_centre_frame), nullptr);
    GdkWindow* native = gtk_widget_get_window(widget);
    if (!native) return FALSE;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    if (frame.width > gdk_window_get_width(native) || frame.height > gdk_window_get_height(native)) {
      center_in_primary_work_area(GTK_WINDOW(widget), frame.width, frame.height);
    }
    return FALSE;
  }

  // A window still open when the loop is over goes without a closing event.
  void release_window_impl(NativeWindow& w) override {
    if (!w.window) return;
    g_signal_handlers_disconnect_by_data(w.window, &w);
    gtk_widget_destroy(std::exchange(w.window, nullptr));
    w.webview = nullptr;
  }

  // The allocator keeps the pages a burst of calls freed, at the top of the heap and inside
  // it, for the next burst; once the calls have stopped they go back to the system. During a
  // burst this costs a count per call and a timer a second.
  void note_page_call() {
    ++page_calls_;
    if (trim_timer_) return;
    trim_seen_ = page_calls_;
    trim_timer_.reset(g_timeout_add_seconds(kTrimAfterCallsS, &GtkWebkitBackend::on_trim_timer, this));
  }

  static gboolean on_trim_timer(gpointer data) {
    auto* self = static_cast<GtkWebkitBackend*>(data);
    if (self->page_calls_ != self->trim_seen_) {
      self->trim_seen_ = self->page_calls_;
      return G_SOURCE_CONTINUE;
    }
    self->trim_timer_.ended();
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }

  NativeWindow* find_by_view(WebKitWebView* view) const {
    return find_window_if([view](const NativeWindow& w) { return w.webview == view; });
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    w->webview = nullptr;
    w->window = nullptr;
    w->backend->window_destroyed(w->id);
  }

  // The engine starts its script engine in this process only when it first hands us a script
  // value (a page message), and with it installs fault handlers without the alternate stack.
  // Every call from the engine takes the slots back before our code runs, until that happened:
  // starting the script engine ourselves at start-up would cost time and memory.
  static void keep_overflow_report_in_front() {
    if (!fault_handlers_reclaimed_) fault_handlers_reclaimed_ = tallywren::os::reclaim_fault_handlers();
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    keep_overflow_report_in_front();
    auto* w = static_cast<NativeWindow*>(data);
    GtkWebkitBackend* self = w->backend;
    self->note_page_call();
    self->guarded([&] {
      JSCValue* value = webkit_javascript_result_get_js_value(result);
      if (!value || !jsc_value_is_string(value)) return;  // the bridge posts text only
      // The shell reads the engine's bytes in place, by their length (a NUL inside the text
      // must not end it), and they go once the call has been answered.
      OwnedBytes bytes(jsc_value_to_string_as_bytes(value));
      gsize size = 0;
      const auto* chars = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
      const PageMessage message{
          .text = chars ? std::string_view(chars, size) : std::string_view(),
          .page_address =
              [w] {
                const char* uri = w->webview ? webkit_web_view_get_uri(w->webview) : nullptr;
                return std::string(uri ? uri : "");
              },
      };
      if (ShellEvents* events = self->handler()) events->on_page_message(w->id, message);
    });
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    keep_overflow_report_in_front();
    GtkWebkitBackend* self = scheme_owner_;
    bool answered = false;
    if (self) {
      self->note_page_call();
      self->guarded([&] {
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        NativeWindow* w = view ? self->find_by_view(view) : nullptr;
        // A request whose web view is not ours goes to the shell as well, which answers it.
        GtkProtocolRequest incoming(request);
        std::optional<SchemeResponse> response;
        if (ShellEvents* events = self->handler()) {
          response = events->on_protocol_request(w ? std::optional<WindowId>(w->id) : std::nullopt, incoming);
        }
        if (response) {
          finish(request, *response);
          answered = true;
        }
      });
    }
    if (!answered) {
      // A dropped call: end the request without an answer the page could take for a result.
      OwnedError error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "call dropped"));
      webkit_uri_scheme_request_finish_error(request, error.get());
    }
  }

  static void finish(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    OwnedBytes bytes(g_bytes_new(response.body.data(), response.body.size()));
    GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectRef<WebKitURISchemeResponse> resp(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(resp.get(), static_cast<guint>(response.status), nullptr);
    OwnedHeaders headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    for (const auto& [name, value] : response.headers) {
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(resp.get(), value.c_str());
      }
      soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(resp.get(), headers.release());  // the response's now
    webkit_uri_scheme_request_finish_with_response(request, resp.get());
  }

  static inline GtkWebkitBackend* scheme_owner_ = nullptr;
  // The fault slots are the process's, so the flag is every backend's.
  static inline bool fault_handlers_reclaimed_ = false;
  WebKitWebContext* context_ = nullptr;  // the default context, not ours to free
  std::uint64_t page_calls_ = 0;
  std::uint64_t trim_seen_ = 0;  // the count when the trim timer last looked
  OwnedSource trim_timer_;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_webkit_backend() { return std::make_unique<GtkWebkitBackend>(); }

}  // namespace twine
