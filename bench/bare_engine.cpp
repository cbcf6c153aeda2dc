// The bare engine, for side-by-side figures: a GTK 3 + WebKitGTK 4.1 window on a page and
// nothing of the client. Modes:
//   window  <url>   the window and its web view only
//   scheme  <url>   plus an "echo" custom scheme that answers a POST with its own body
//   scheme-read <url>  the same echo, which also reads the request's address and headers, as
//                   a road that names its command in the address and keys its calls in a
//                   header has to (for reading the client's figures against, not a target)
//   message <url>   plus an "echo" script-message handler that answers by running a script
//   echoes  <url>   both echoes, for the soak that runs both roads in one page's life
//   drop    <url>   an "ipc" script-message handler that takes each message as bytes and drops
//                   it, and an "ipc" scheme that answers a POST without reading its body: the
//                   least a program can do with what a page sends without the key
// The echoes do the least a page-call road has to: take the call, read it, answer it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Same window as the client's main window, so that the two draw the same pixels and do the
// same window-level work: a title, a smallest size, a 32 x 32 icon, centred, brought to front.
constexpr int kWidth = 1100;
constexpr int kHeight = 780;
constexpr int kMinWidth = 420;
constexpr int kMinHeight = 600;
constexpr int kIconSide = 32;

void centre_in_primary_work_area(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window, area.x + (area.width - kWidth) / 2, area.y + (area.height - kHeight) / 2);
}

void answer_scheme(WebKitURISchemeRequest* request, gpointer read_call) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (read_call) {
    std::size_t seen = std::strlen(webkit_uri_scheme_request_get_uri(request));
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, headers);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&iter, &name, &value)) seen += std::strlen(name) + std::strlen(value);
    }
    if (seen == 0) std::abort();  // keeps the reads
  }
  std::vector<char> body;
  if (method && std::strcmp(method, "POST") == 0) {
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
      char buf[16384];
      for (gssize n; (n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0;)
        body.insert(body.end(), buf, buf + n);
      g_object_unref(in);
    }
  }
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(headers, "Content-Type", "application/json");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer_unread(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void drop_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  if (GBytes* bytes = jsc_value_to_string_as_bytes(value)) g_bytes_unref(bytes);
}

// {"id": <number>, "payload": <value>} -> window.__echo(id, payload)
void answer_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) return;
  const std::string script = "window.__echo(" + std::to_string(message["id"].get<std::uint64_t>()) + ", " +
                             message.value("payload", nlohmann::json()).dump() + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s window|scheme|scheme-read|message|echoes|drop <url>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode != "window" && mode != "scheme" && mode != "scheme-read" && mode != "message" && mode != "echoes" &&
      mode != "drop") {
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  const bool scheme = mode == "scheme" || mode == "scheme-read" || mode == "echoes";
  const bool message = mode == "message" || mode == "echoes";
  const bool drop = mode == "drop";
  if (scheme || drop) {
    const char* name = drop ? "ipc" : "echo";
    if (drop) {
      webkit_web_context_register_uri_scheme(context, name, answer_unread, nullptr, nullptr);
    } else {
      webkit_web_context_register_uri_scheme(context, name, answer_scheme, mode == "scheme-read" ? context : nullptr,
                                             nullptr);
    }
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, name);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare engine window");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry geometry{};
  geometry.min_width = kMinWidth;
  geometry.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kIconSide, kIconSide);
  gdk_pixbuf_fill(icon, 0x3366ccff);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  if (message) {
    g_signal_connect(content, "script-message-received::echo", G_CALLBACK(answer_message), view);
    webkit_user_content_manager_register_script_message_handler(content, "echo");
  }
  if (drop) {
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(drop_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "ipc");
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  centre_in_primary_work_area(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(view, argv[2]);
  gtk_main();
  g_object_unref(content);
  return 0;
}
