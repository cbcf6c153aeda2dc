// Looks at the client's windows from outside, the way a window manager would, and drives
// them: lists top-level windows as JSON lines, asks one to close, clicks into one, and tells
// which colours its content shows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::string json_escape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The length is in 32-bit units, so up to 4096 of them are asked for; a property that is missing
// leaves the result empty, and the returned buffer is freed with XFree.
std::string utf8_property(Display* d, Window w, const char* name) {
  Atom prop = XInternAtom(d, name, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, prop, 0, 4096, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

// Only direct children of the root are listed, and only those mapped, viewable, not
// override-redirect and titled by _NET_WM_NAME; each gives one JSON line with its origin
// translated into root coordinates.
void list_windows(Display* d) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(d, root, &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count; ++i) {
    Window w = children[i];
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable || attrs.override_redirect) continue;
    std::string title = utf8_property(d, w, "_NET_WM_NAME");
    if (title.empty()) continue;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    XSizeHints hints{};
    long supplied = 0;
    // The hints start zeroed, so absent hints print a minimum of [0,0]; has_min and has_max come
    // only from the flags.
    XGetWMNormalHints(d, w, &hints, &supplied);
    std::printf("{\"id\":%lu,\"title\":\"%s\",\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d", w,
                json_escape(title).c_str(), x, y, attrs.width, attrs.height);
    std::printf(",\"min\":[%d,%d],\"has_min\":%s,\"has_max\":%s", hints.min_width, hints.min_height,
                (hints.flags & PMinSize) ? "true" : "false", (hints.flags & PMaxSize) ? "true" : "false");
    // _NET_WM_ICON: width, height, then ARGB pixels, possibly several sizes.
    Atom icon = XInternAtom(d, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::printf(",\"icons\":[");
    // Xlib hands back format-32 data as longs, so each element is read as a long and masked to 32
    // bits for printing.
    if (XGetWindowProperty(d, w, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data) {
      const long* v = reinterpret_cast<const long*>(data);
      unsigned long at = 0;
      bool first = true;
      // Each image is a width and height followed by width times height pixels: 16, 16 and 256
      // pixels, then the next size begins at offset 258.
      while (at + 2 <= n) {
        unsigned long iw = static_cast<unsigned long>(v[at]), ih = static_cast<unsigned long>(v[at + 1]);
        // An image whose declared pixels run past the returned data ends the list there.
        if (at + 2 + iw * ih > n) break;
        std::printf("%s{\"width\":%lu,\"height\":%lu,\"argb\":\"", first ? "" : ",", iw, ih);
        for (unsigned long p = 0; p < iw * ih; ++p)
          std::printf("%08lx", static_cast<unsigned long>(v[at + 2 + p]) & 0xffffffffUL);
        std::printf("\"}");
        first = false;
        at += 2 + iw * ih;
      }
      XFree(data);
    }
    std::printf("]}\n");
  }
  if (children) XFree(children);
}

// Sends WM_DELETE_WINDOW as a WM_PROTOCOLS client message, the way a window manager's close does;
// whether the window closes is up to the client.
void close_window(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// The pointer is moved to the point translated into root coordinates, then after 100 ms each of
// count clicks presses and releases button 1, 60 ms apart; XSync waits until the server has
// handled them before the probe exits.
void click(Display* d, Window w, int x, int y, int count) {
  Window root = DefaultRootWindow(d), child;
  int rx = 0, ry = 0;
  XTranslateCoordinates(d, w, root, x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
  XFlush(d);
  usleep(100 * 1000);
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    usleep(60 * 1000);
  }
  XSync(d, False);
}

// The window's colours as one JSON line: {"width","height","colours":[["rrggbb",count],...]},
// most frequent first, at most 32.
void colours(Display* d, Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs)) return;
  XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
  if (!image) return;
  std::map<unsigned long, long> counts;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) ++counts[XGetPixel(image, x, y) & 0xffffffUL];
  XDestroyImage(image);
  std::vector<std::pair<long, unsigned long>> order;
  for (const auto& [pixel, n] : counts) order.emplace_back(n, pixel);
  // The pairs sort as (count, pixel) in reverse, so higher counts come first and equal counts put
  // the higher pixel value first.
  std::sort(order.rbegin(), order.rend());
  std::printf("{\"width\":%d,\"height\":%d,\"colours\":[", attrs.width, attrs.height);
  for (std::size_t i = 0; i < order.size() && i < 32; ++i)
    std::printf("%s[\"%06lx\",%ld]", i ? "," : "", order[i].second, order[i].first);
  std::printf("]}\n");
}

}  // namespace

// Exit status: 2 for a missing or unknown command or a wrong argument count, 3 when no display
// opens, 0 otherwise; window ids are parsed as decimal.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: x11_probe list | close ID | click ID X Y COUNT | colours ID\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x11_probe: cannot open display\n");
    return 3;
  }
  std::string cmd = argv[1];
  if (cmd == "list") {
    list_windows(d);
  } else if (cmd == "close" && argc == 3) {
    close_window(d, std::strtoul(argv[2], nullptr, 10));
  } else if (cmd == "click" && argc == 6) {
    click(d, std::strtoul(argv[2], nullptr, 10), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  } else if (cmd == "colours" && argc == 3) {
    colours(d, std::strtoul(argv[2], nullptr, 10));
  } else {
    std::fprintf(stderr, "x11_probe: bad command\n");
    XCloseDisplay(d);
    return 2;
  }
  XCloseDisplay(d);
  return 0;
}
