"""Page calls in the real client: the access-control record refuses them, exactly."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WRONG_KEY = "0wrongKEYwrongKEY0w."


def not_allowed(cmd):
    return "Command %s not allowed by ACL" % cmd


class FrontEndCalls(harness.ClientTest):
    pages = {"/desktop": harness.page("calls.js").replace(
        "<script>", "<script>window.__E2E_WRONG_KEY__ = %r;" % WRONG_KEY, 1)}

    def test_refusals_wrong_keys_and_drag_regions(self):
        self.start_client()
        (win,) = self.wait_windows(1)
        results = self.frontend.report("refusals")
        expected = {
            "plugin:window|title": not_allowed("plugin:window|title"),
            "plugin:tray|new": not_allowed("plugin:tray|new"),
            "plugin:window": not_allowed("plugin:window"),
            "plugin:nosuch|thing": not_allowed("plugin:nosuch|thing"),
            "greet": "Command greet not found",
            "plugin:__TWINE_CHANNEL__|fetcH": not_allowed("plugin:__TWINE_CHANNEL__|fetcH"),
        }
        for cmd, text in expected.items():
            for road in ("protocol", "message"):
                self.assertEqual(results[cmd][road], {"ok": False, "error": text}, (cmd, road))
        # The fetch command passes the gate and reaches the channel group.
        fetch = results["fetch"]
        self.assertFalse(fetch["ok"])
        self.assertNotIn("not allowed by ACL", fetch["error"])
        self.assertIn("channel", fetch["error"].lower())

        wrong = self.frontend.report("wrong-key")
        self.assertFalse(wrong["callbackRan"])
        self.assertFalse(wrong["protocolAnswered"])

        self.frontend.report("ready-for-clicks")
        self.probe("click", win["id"], 50, 50, 1)
        time.sleep(0.8)
        self.probe("click", win["id"], 60, 60, 2)
        drag = self.frontend.report("drag")
        commands = [e[0] for e in drag]
        self.assertIn("plugin:window|start_dragging", commands)
        self.assertIn("plugin:window|internal_toggle_maximize", commands)
        for name, error in ((e[0], e[1]) for e in drag):
            self.assertEqual(error, not_allowed(name))
        (after,) = self.windows()
        self.assertEqual((after["x"], after["y"], after["width"], after["height"]),
                         (win["x"], win["y"], win["width"], win["height"]))

        self.probe("close", win["id"])
        code, err = self.finish_client()
        self.assertEqual(code, 0, err)
        lines = [l for l in err.splitlines() if WRONG_KEY in l]
        self.assertEqual(len(lines), 2, err)  # one per road
        keys = set(re.findall(r"[0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}", "\n".join(lines)))
        self.assertEqual(keys, {WRONG_KEY}, err)


class ClosedStandardError(harness.ClientTest):
    pages = {"/desktop": harness.page("wrong_keys.js").replace(
        "<script>", "<script>window.__E2E_WRONG_KEY__ = %r;" % WRONG_KEY, 1)}

    def test_drop_lines_without_standard_error_leave_the_client_working(self):
        # Each dropped call writes a line to descriptor 2; with it closed at start, that line
        # must be lost, not written into whatever the client opened next.
        self.start_client(stderr_closed=True)
        (win,) = self.wait_windows(1)
        self.assertTrue(self.frontend.report("sent"))
        self.probe("close", win["id"])
        code, _ = self.finish_client()
        self.assertEqual(code, 0)


class RemotePage(harness.ClientTest):
    pages = {"/desktop": harness.page("to_remote.js"), "/remote": harness.page("remote.js")}

    def test_a_page_on_another_host_is_remote(self):
        self.start_client()
        self.wait_windows(1)
        remote = self.frontend.report("remote")
        self.assertTrue(remote["href"].startswith("http://127.0.0.2:"))
        self.assertEqual(remote["bare"], {"ok": False, "error": not_allowed("greet")})
        self.assertEqual(remote["group"], {"ok": False, "error": not_allowed("plugin:window|title")})


if __name__ == "__main__":
    unittest.main()
