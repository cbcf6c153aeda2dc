"""The real client under Xvfb: its window, its page, both call roads, its exits."""
import os
import signal
import sys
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
