"""What a page sends without the key: a cross-origin frame gets nothing, whatever the body, and
the client survives; its drop lines are few, plain ASCII, and count the rest. The front end's own
odd calls still settle, each with its text."""
import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

NOT_VALID = "dropped a page message that is not a call: the message is not valid JSON"
TITLE_REFUSAL = {"ok": False, "error": "Command plugin:window|title not allowed by ACL"}
# Page input that must never reach standard error as it stands: C0 but the newline, DEL, C1.
CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f]")
SHOWN_KEY = re.compile(r'page call dropped: the call key (".*")(?:\.\.\. \(([0-9]+) bytes\))? is not this run\'s key')
SHOWN_KEY_BYTES = 64
RATE = 5  # drop lines a second


class HostileFrame(harness.ClientTest):
    pages = {"/desktop": harness.page("untrusted.js"), "/frame": harness.page("hostile_frame.js")}

    def test_a_frame_without_the_key_learns_nothing_and_the_front_end_goes_on(self):
        self.start_client()
        (win,) = self.wait_windows(1)

        with self.subTest("every keyless request ends alike, however malformed: no status, no text"):
            outcomes = self.frontend.report("frame-protocol")
            self.assertEqual(len(outcomes), 8, outcomes)
            self.assertEqual(set(outcomes.values()), {"failed: TypeError"}, outcomes)

        # The 100,000-deep message comes next: the front end must still be there after it.
        after = self.frontend.report("after", timeout=60)
        with self.subTest("no keyless message is answered"):
            self.assertFalse(after["answered"])
        refused = "Command plugin:window|ti\ufffdtle\ufffd not allowed by ACL"
        for road, what in (("protocol", "the body"), ("message", "the message")):
            calls = after[road]
            with self.subTest("half surrogate pairs settle with their refusal", road=road):
                self.assertEqual(calls["surrogates"], {"ok": False, "error": refused})
            with self.subTest("too deep a call with the key is refused naming the bound", road=road):
                self.assertEqual(calls["deep"], {"ok": False, "error": what + " is nested more than 128 levels deep"})
            with self.subTest("a plain call after it all is answered", road=road):
                self.assertEqual(calls["plain"], {"ok": False, "error": "Command plugin:window|title not allowed by ACL"})

        self.probe("close", win["id"])
        code, err = self.finish_client()
        self.assertEqual(code, 0, err)
        lines = err.splitlines()
        drops = [l for l in lines if l.startswith("page call dropped: the call key")]
        self.assertIn('page call dropped: the call key "" is not this run\'s key', drops)
        with self.subTest("the 5 MB key field gives one short line with its length"):
            self.assertLess(max(len(l) for l in lines), 1000)
            self.assertTrue(any("(5242880 bytes)" in l for l in drops), drops)
        with self.subTest("a message is read whole, past a NUL"):
            self.assertFalse(any("after-a-NUL" in l for l in lines), err)
            self.assertTrue(any(l.startswith(NOT_VALID + " (bytes after the JSON text") for l in lines), err)


def flood():
    """2,000 keyless messages (wrong keys full of control characters, some long, every tenth
    not JSON at all) and 20 protocol requests whose keys hold control characters."""
    messages, keys = [], []
    for i in range(2000):
        key = "\x00\x1b[2J\x7f\u009b\u0085%d" % i + ("k" * 100 if i % 7 == 0 else "")
        keys.append(key)
        text = json.dumps({"cmd": "plugin:window|title", "callback": 1, "error": 2, "payload": {},
                           "__TWINE_INVOKE_KEY__": key})
        messages.append("\x1b[31m\x9b{%d" % i if i % 10 == 0 else text)
    return {"messages": messages, "keys": ["proto-%d\x1b\x7f\x9b" % i for i in range(20)]}, keys


class KeylessFrame(harness.ClientTest):
    """The cross-origin frame sends, with no key, bodies of every kind and size: none gets an
    answer, and after each the client is alive and still answers the front end."""

    def run_cases(self, cases):
        cases_script = "window.__E2E_CASES__ = %s;" % json.dumps(cases)
        self.frontend.pages["/desktop"] = harness.page("frame_host.js", cases_script)
        self.frontend.pages["/frame"] = harness.page("keyless_frame.js")
        self.start_client()
        (win,) = self.wait_windows(1)
        outcomes = {}
        for name in cases:
            outcomes[name] = self.report("frame-" + name, timeout=120)
            front = self.report("front-" + name, timeout=120)
            with self.subTest("the front end is answered after it, and nothing the frame sent is", case=name):
                self.assertEqual(front, {"own": TITLE_REFUSAL, "answered": False})
                self.assertIsNone(self.client.poll())
        self.probe("close", win["id"])
        code, err = self.finish_client(timeout=60)
        self.assertEqual(code, 0, err[-2000:])
        return outcomes

    def test_keyless_bodies_of_every_kind_get_no_answer_and_leave_the_client_running(self):
        outcomes = self.run_cases(["string-form", "blob", "file-form"])
        self.assertEqual(set(outcomes.values()), {"failed: TypeError"}, outcomes)

    def test_a_keyless_200_mib_text_by_either_road_is_dropped(self):
        outcomes = self.run_cases(["message-200m", "post-200m"])
        self.assertEqual(outcomes, {"message-200m": "posted", "post-200m": "failed: TypeError"})

    def test_a_keyless_flood_gives_few_plain_ascii_lines_that_count_the_rest(self):
        sent, message_keys = flood()
        self.frontend.pages["/flood"] = (json.dumps(sent), {"Content-Type": "application/json"})
        outcomes = self.run_cases(["flood"])
        closed = time.monotonic()
        self.assertEqual(outcomes["flood"], ["failed: TypeError"])
        err = bytes(self.client_output["stderr"]).decode("utf-8")
        with self.subTest("no control character of the page's reaches standard error"):
            found = [l for l in err.split("\n") if CONTROL.search(l)]
            self.assertEqual(found[:3], [], "%d such lines" % len(found))

        shown, held = harness.drop_lines(err)
        with self.subTest("every drop is shown or counted"):
            self.assertEqual(len(shown) + held, len(sent["messages"]) + len(sent["keys"]))
        with self.subTest("at most 5 drop lines in each second since the flood began"):
            began = self.frontend.arrived["/report/flood-start"]
            self.assertLessEqual(len(shown), RATE * (int(closed - began) + 1), shown[:3])

        def shows(key):  # whole, or its first 64 bytes and its length
            raw = key.encode()
            return (key, None) if len(raw) <= SHOWN_KEY_BYTES else (raw[:SHOWN_KEY_BYTES].decode(), str(len(raw)))

        showable = {shows(key) for key in message_keys}
        with self.subTest("each drop line is printable ASCII"):
            self.assertEqual([l for l in shown if not all(" " <= c <= "~" for c in l)][:3], [])
        with self.subTest("each key shows as a JSON string: whole, or its first 64 bytes and its length"):
            keys = [SHOWN_KEY.fullmatch(l) for l in shown if not l.startswith(harness.DROP_LINE[1])]
            self.assertNotIn(None, keys)
            keys = [(json.loads(k.group(1)), k.group(2)) for k in keys]
            self.assertEqual([k for k in keys if k not in showable and not k[0].startswith("proto-")][:3], [])


if __name__ == "__main__":
    unittest.main()
