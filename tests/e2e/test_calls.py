"""Page calls in the real client: the access-control record refuses them, exactly."""
import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

WRONG_KEY = "0wrongKEYwrongKEY0w."
# The client that writes to standard error what reached the shell, and by which road.
TRACED = os.path.join(harness.BUILD, "tests", "tallywren-desktop-e2e-traced")
ORIGIN = "http://127.0.0.1:%d" % harness.PORT
CASES = ["plugin:window|title", "plugin:tray|new", "plugin:window", "plugin:nosuch|thing", "greet",
         "plugin:__TWINE_CHANNEL__|fetcH"]
FETCH = "plugin:__TWINE_CHANNEL__|fetch"


def not_allowed(cmd):
    return "Command %s not allowed by ACL" % cmd


def received(err):
    """The calls the shell received, in order: (road, command, page address)."""
    calls = []
    for line in err.splitlines():
        if line.startswith("shell received "):
            c = json.loads(line[len("shell received "):])
            calls.append((c["road"], c["cmd"], c["page"]))
    return calls


class FrontEndCalls(harness.ClientTest):
    page = harness.page("calls.js").replace("<script>", "<script>window.__E2E_WRONG_KEY__ = %r;" % WRONG_KEY, 1)
    # The second load may not reach the protocol at all: its calls can only go by message.
    pages = {"/desktop": page, "/message": (page, {"Content-Security-Policy": "connect-src 'self'"})}

    def test_refusals_by_each_road_wrong_keys_and_drag_regions(self):
        self.start_client(TRACED)
        (win,) = self.wait_windows(1)
        expected = {
            "plugin:window|title": not_allowed("plugin:window|title"),
            "plugin:tray|new": not_allowed("plugin:tray|new"),
            "plugin:window": not_allowed("plugin:window"),
            "plugin:nosuch|thing": not_allowed("plugin:nosuch|thing"),
            "greet": "Command greet not found",
            "plugin:__TWINE_CHANNEL__|fetcH": not_allowed("plugin:__TWINE_CHANNEL__|fetcH"),
        }
        by_protocol = self.frontend.report("refusals-protocol")
        self.assertFalse(by_protocol["fellBack"], "the protocol load fell back to the message road")
        for cmd, text in expected.items():
            self.assertEqual(by_protocol[cmd], {"ok": False, "error": text}, (cmd, "protocol"))
        # The fetch command passes the gate and reaches the channel group.
        fetch = by_protocol["fetch"]
        self.assertFalse(fetch["ok"])
        self.assertNotIn("not allowed by ACL", fetch["error"])
        self.assertIn("channel", fetch["error"].lower())

        wrong = self.frontend.report("wrong-key")
        self.assertFalse(wrong["callbackRan"])
        self.assertFalse(wrong["protocolAnswered"])

        by_message = self.frontend.report("refusals-message")
        self.assertTrue(by_message["fellBack"], "the message load never left the protocol")
        for cmd, text in expected.items():
            self.assertEqual(by_message[cmd], {"ok": False, "error": text}, (cmd, "message"))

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

        # What the shell received tells which road each case took. Protocol calls carry the
        # page's Origin; message calls the web view's address, here the second load's.
        calls = received(err)
        protocol = [(cmd, page) for road, cmd, page in calls if road == "protocol"]
        # The wrong-key calls are dropped before the shell reads them, so they are not among these.
        self.assertEqual(protocol, [(cmd, ORIGIN) for cmd in CASES + [FETCH]], err)
        message_load = ORIGIN + "/message?road=message"
        message = [cmd for road, cmd, page in calls if road == "message" and page == message_load]
        self.assertEqual(message[:len(CASES)], CASES, err)
        self.assertEqual(set(message[len(CASES):]),
                         {"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"}, err)
        others = [c for c in calls if c[0] == "message" and c[2] != message_load]
        self.assertEqual(others, [], err)
        # The bare command went by the protocol, and the Origin alone made it the front end's.
        self.assertIn(("greet", ORIGIN), protocol)
        self.assertEqual(by_protocol["greet"]["error"], "Command greet not found")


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



if __name__ == "__main__":
    unittest.main()
