"""The real client under Xvfb: its window, its page, both call roads, its exits."""
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ROOT = os.path.join(harness.HERE, "..", "..")
FRONTEND = "http://127.0.0.1:%d/desktop" % harness.PORT


class MainWindow(harness.ClientTest):
    pages = {"/desktop": harness.page("desktop.js")}

    def test_one_centred_window_with_title_sizes_icon_and_front_end(self):
        self.start_client()
        (win,) = self.wait_windows(1)
        self.assertEqual(win["title"], "Tallywren \u2014 Kestle")
        self.assertEqual((win["width"], win["height"]), (1100, 780))
        self.assertTrue(win["has_min"])
        self.assertEqual(win["min"], [420, 600])
        self.assertFalse(win["has_max"])
        self.assertEqual((win["x"], win["y"]), ((harness.SCREEN[0] - 1100) // 2, (harness.SCREEN[1] - 780) // 2))
        w, h, rgba = harness.read_png_rgba(os.path.join(ROOT, "icons", "32x32.png"))
        icons = [i for i in win["icons"] if (i["width"], i["height"]) == (32, 32)]
        self.assertTrue(icons, "no 32x32 icon on the window")
        argb = bytes.fromhex(icons[0]["argb"])
        as_rgba = b"".join(argb[i + 1:i + 4] + argb[i:i + 1] for i in range(0, len(argb), 4))
        self.assertEqual(as_rgba, rgba)

        loaded = self.frontend.report("loaded")
        self.assertEqual(loaded["href"], FRONTEND)
        self.assertEqual(loaded["internals"], "object")
        self.assertEqual(loaded["invoke"], "function")
        self.assertEqual(loaded["keyLike"], [])

        self.probe("close", win["id"])
        code, err = self.finish_client()
        self.assertEqual(code, 0, err)

    def test_a_call_by_each_road_gets_its_answer(self):
        self.start_client()
        self.wait_windows(1)
        refusal = "Command plugin:window|title not allowed by ACL"
        protocol = self.frontend.report("protocol")
        self.assertEqual(protocol, {"ok": False, "error": refusal})
        message = self.frontend.report("message")
        self.assertEqual(message, {"ok": False, "error": refusal})


class UnderAWindowManager(harness.ClientTest):
    """With a window manager that frames the window, it is the frame that is centred."""
    pages = {"/desktop": harness.page("desktop.js")}

    def x11(self, *argv):
        return subprocess.run(argv, env=self.env(), capture_output=True, text=True).stdout

    def numbers(self, *argv):
        return [int(n) for n in re.findall(r"-?\d+", self.x11(*argv).split("=", 1)[-1])]

    def test_the_outer_frame_is_centred_in_the_work_area(self):
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (wm.kill(), wm.wait()))
        deadline = time.time() + 20
        while "_NET_WORKAREA(CARDINAL)" not in self.x11("xprop", "-root", "_NET_WORKAREA"):
            self.assertLess(time.time(), deadline, "the window manager did not start")
            time.sleep(0.2)
        self.start_client()
        # Framed, the window is no longer a child of the root: found by its title in the tree.
        frame = None
        while frame is None or time.time() < settle:
            self.assertLess(time.time(), deadline + 30, "no framed window")
            found = re.search(r"^\s*(0x[0-9a-f]+) \"Tallywren — Kestle\"", self.x11("xwininfo", "-root", "-tree"), re.M)
            extents = self.numbers("xprop", "-id", found.group(1), "_NET_FRAME_EXTENTS") if found else []
            if len(extents) == 4:
                info = self.x11("xwininfo", "-id", found.group(1))
                x, y = (int(re.search(r"Absolute upper-left %s:\s+(-?\d+)" % a, info).group(1)) for a in "XY")
                left, right, top, bottom = extents
                now = (x - left, y - top, 1100 + left + right, 780 + top + bottom)
                if now != frame:
                    frame, settle = now, time.time() + 1.5  # until it stays put
            time.sleep(0.2)
        self.assertGreater(frame[3], 780, "the window manager gave the window no frame")
        area_x, area_y, area_w, area_h = self.numbers("xprop", "-root", "_NET_WORKAREA")[:4]
        self.assertAlmostEqual(frame[0], area_x + (area_w - frame[2]) // 2, delta=1)
        self.assertAlmostEqual(frame[1], area_y + (area_h - frame[3]) // 2, delta=1)


class MainThreadOverflow(harness.ClientTest):
    pages = {"/desktop": (harness.page("overflow.js"), {"Content-Security-Policy": "connect-src 'self'"})}

    def test_a_stack_overflow_on_main_prints_the_overflow_line(self):
        # The web engine installs fault handlers of its own; the runtime's report must still
        # come first.
        self.start_client(binary=os.path.join(harness.BUILD, "tests", "tallywren-desktop-overflow-main"))
        self.wait_windows(1)
        self.assertTrue(self.frontend.report("calling"))
        code, err = self.finish_client()
        self.assertIn(code, (-signal.SIGSEGV, -signal.SIGBUS), err)
        self.assertIn("thread 'main' (1) has overflowed its stack\n", err)


class FailingWindow(harness.ClientTest):
    def test_a_refused_window_definition_fails_setup_with_101_and_no_window(self):
        self.start_client(binary=os.path.join(harness.BUILD, "tests", "tallywren-desktop-bad-window"))
        code, err = self.finish_client()
        self.assertEqual(code, 101)
        self.assertIn("\nFailed to setup app: Window labels must only include alphanumeric characters, "
                      "`-`, `/`, `:` and `_`.\n", err)
        self.assertEqual(self.windows(), [])


class WithoutDisplay(harness.ClientTest):
    def test_no_display_fails_the_build_with_101(self):
        self.start_client(display=False)
        code, err = self.finish_client()
        self.assertEqual(code, 101)
        self.assertIn("\nerror while running Tallywren Desktop: Runtime(", err)


if __name__ == "__main__":
    unittest.main()
