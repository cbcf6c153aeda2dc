"""End-to-end harness: its own Xvfb, its own loopback front end, the real client.

Every test starts a fresh Xvfb and HTTP server and stops both (and the client) when it ends,
so no process is left behind.
"""
import json
import os
import queue
import re
import signal
import subprocess
import threading
import time
import unittest
import zlib
import struct
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("TW_BUILD_DIR", os.path.join(HERE, "..", "..", "build", "linux"))
PORT = int(os.environ.get("TW_E2E_PORT", "47811"))
CLIENT = os.path.join(BUILD, "tests", "tallywren-desktop-e2e")
PROBE = os.path.join(BUILD, "tests", "x11_probe")
SCREEN = (1920, 1080)


def read_png_rgba(path):
    """Decodes a non-interlaced 8-bit RGBA PNG (what our icons are) into raw bytes."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and color == 6 and interlace == 0
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out = zlib.decompress(idat), width * 4, bytearray()
    prev = bytearray(stride)
    for row in range(height):
        f = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out += line
        prev = line
    return width, height, bytes(out)


class FrontEnd:
    """The loopback front end: serves pages, collects the reports they post back.

    A page is its html text, or (html, {header: value}) to send headers with it, or a
    function returning either (None: not there yet, 404). With `tls` (an ssl.SSLContext) it
    speaks HTTPS; `requests` counts the requests that reached it, `tls_failures` the
    handshakes that failed, with their reasons.
    """

    def __init__(self, pages, port=None, tls=None):
        self.pages = pages  # path -> page
        self.reports = queue.Queue()
        self.requests = 0
        self.tls_failures = []
        self.arrived = {}  # report path -> time.monotonic() of its arrival
        self.on_report = None  # called with the path of each report before it is answered
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests += 1
                body = outer.pages.get(self.path.split("?")[0])
                if callable(body):
                    body = body()
                headers = {}
                if isinstance(body, tuple):
                    body, headers = body
                if body is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                for name, value in headers.items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                outer.requests += 1
                length = int(self.headers.get("Content-Length", "0"))
                payload = self.rfile.read(length)
                outer.arrived[self.path] = time.monotonic()
                if outer.on_report:
                    outer.on_report(self.path)
                try:
                    outer.reports.put((self.path, self.headers.get("Host"), json.loads(payload)))
                except ValueError:
                    outer.reports.put((self.path, self.headers.get("Host"), payload.decode(errors="replace")))
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def do_OPTIONS(self):
                outer.requests += 1
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

        class Server(ThreadingHTTPServer):
            def get_request(self):
                sock, address = super().get_request()
                if tls is None:
                    return sock, address
                try:
                    return tls.wrap_socket(sock, server_side=True), address
                except (OSError, ValueError) as failure:
                    outer.tls_failures.append(str(failure))
                    sock.close()
                    raise OSError("TLS handshake failed") from failure

        self.server = Server(("0.0.0.0", PORT if port is None else port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def report(self, name, timeout=30, process=None):
        """The next report posted to /report/<name>. With `process`, its end stops the wait."""
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("no report %r from the page within %ss" % (name, timeout))
            if process is not None and process.poll() is not None:
                raise AssertionError("no report %r: the client ended with %s" % (name, process.returncode))
            try:
                path, host, body = self.reports.get(timeout=min(left, 0.25))
            except queue.Empty:
                continue
            if path == "/report/" + name:
                return body

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def page(script_file, prelude="", extra=()):
    """A front-end page whose body runs the given script after the shared helpers, the
    scripts of pages/ named in `extra`, and `prelude` (a script text)."""
    def text(name):
        with open(os.path.join(HERE, "pages", name)) as f:
            return f.read()

    helpers = "\n".join(text(name) for name in ("helpers.js",) + tuple(extra)) + "\n" + prelude
    script = text(script_file)
    return ("<!doctype html><html><head><meta charset='utf-8'><title>front end</title>"
            "<style>html,body{margin:0;height:100%}</style></head><body>"
            "<div id='drag' data-twine-drag-region style='position:absolute;left:0;top:0;width:300px;height:120px'>"
            "<span id='inner'>drag</span></div>"
            "<button id='button' data-twine-drag-region style='position:absolute;left:0;top:200px'>b</button>"
            "<script>" + helpers + "\n" + script + "</script></body></html>")


DROP_LINE = ("page call dropped: ", "dropped a page message that is not a call: ")
HELD_BACK = re.compile(r"held back ([1-9][0-9]*) more drop lines")


def drop_lines(err):
    """The drop lines standard error shows, and the sum of the counts of those held back.
    A count line stands right before a shown drop line, or after the last one."""
    shown, held, counted = [], 0, False
    for line in err.split("\n"):  # only the newline ends a line: the page's text may hold others
        count = HELD_BACK.fullmatch(line)
        if count:
            assert not counted, "two count lines with no drop line between them"
            held += int(count.group(1))
            counted = True
        elif line.startswith(DROP_LINE):
            shown.append(line)
            counted = False
    return shown, held


def start_xvfb():
    """A fresh Xvfb on a free display: (process, ":N"); the display is None when it did not start."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as f:
        while not number.endswith(b"\n"):
            ch = f.read(1)
            if not ch:
                break
            number += ch
    return xvfb, (":" + number.decode().strip()) if number.strip() else None


def client_env(display):
    """The environment the client and the web engine run in under the test's Xvfb."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    env["HOME"] = os.path.join(BUILD, "tests", "e2e-home")
    env["XDG_RUNTIME_DIR"] = os.path.join(BUILD, "tests", "e2e-runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    env["GDK_BACKEND"] = "x11"
    env["NO_AT_BRIDGE"] = "1"
    return env


class ClientTest(unittest.TestCase):
    """Starts Xvfb and a front end per test; `start_client` runs the real client."""

    pages = {}

    def setUp(self):
        self.xvfb = None
        self.client = None
        self.frontend = FrontEnd(self.pages)
        self.addCleanup(self.frontend.stop)
        self.xvfb, self.display = start_xvfb()
        self.addCleanup(self._stop, "xvfb")
        self.assertTrue(self.display, "Xvfb did not start")

    def _stop(self, which):
        proc = getattr(self, which)
        if proc and proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def env(self, display=True):
        return client_env(self.display if display else None)

    def start_client(self, binary=CLIENT, display=True, stderr_closed=False):
        """With `stderr_closed` the client starts with descriptor 2 closed (as by `2>&-`)."""
        if stderr_closed:
            argv = ["/bin/sh", "-c", 'exec "$0" 2>&-', binary]
        else:
            argv = [binary]
        self.client = subprocess.Popen(argv, env=self.env(display), stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL if stderr_closed else subprocess.PIPE)
        self.addCleanup(self._stop, "client")
        # Drained all along: a client that writes much must never block on a full pipe.
        self.client_output = {"stdout": bytearray(), "stderr": bytearray()}
        self.drains = []
        for name in ("stdout", "stderr"):
            stream, sink = getattr(self.client, name), self.client_output[name]
            if stream is None:
                continue
            t = threading.Thread(target=lambda stream=stream, sink=sink: [sink.extend(b) for b in iter(
                lambda: stream.read1(65536), b"")], daemon=True)
            t.start()
            self.drains.append(t)
        return self.client

    def finish_client(self, timeout=30):
        self.client.wait(timeout=timeout)
        for t in self.drains:
            t.join(timeout=10)
        for stream in (self.client.stdout, self.client.stderr):
            if stream is not None:
                stream.close()
        return self.client.returncode, self.client_output["stderr"].decode(errors="replace")

    def report(self, name, timeout=30):
        """The next report named `name`; fails at once should the client end first."""
        return self.frontend.report(name, timeout, process=self.client)

    def windows(self):
        out = subprocess.run([PROBE, "list"], env=self.env(), capture_output=True, text=True, check=True).stdout
        return [json.loads(line) for line in out.splitlines() if line.strip()]

    def wait_windows(self, count=1, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.windows()
            if len(found) >= count:
                return found
            if self.client and self.client.poll() is not None:
                break
            time.sleep(0.2)
        self.fail("expected %d window(s), found %r" % (count, self.windows()))

    def colours(self, window_id):
        """The colours the window shows: {"rrggbb": pixel count}, the most frequent 32."""
        out = subprocess.run([PROBE, "colours", str(window_id)], env=self.env(), capture_output=True, text=True,
                             check=True).stdout
        return dict(json.loads(out)["colours"])

    def probe(self, *args):
        subprocess.run([PROBE] + [str(a) for a in args], env=self.env(), check=True)
