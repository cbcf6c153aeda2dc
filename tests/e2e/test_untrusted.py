"""What a page sends without the key: a cross-origin frame gets nothing and the client survives;
the front end's own odd calls still settle, each with its text."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

NOT_VALID = "dropped a page message that is not a call: the message is not valid JSON"


class HostileFrame(harness.ClientTest):
    pages = {"/desktop": harness.page("untrusted.js"), "/frame": harness.page("hostile_frame.js")}

    def test_a_frame_without_the_key_learns_nothing_and_the_front_end_goes_on(self):
        self.start_client()
        (win,) = self.wait_windows(1)

        # Every keyless request ends alike, however malformed: no status, no text.
        outcomes = self.frontend.report("frame-protocol")
        self.assertEqual(len(outcomes), 8, outcomes)
        self.assertEqual(set(outcomes.values()), {"failed: TypeError"}, outcomes)

        after = self.frontend.report("after", timeout=60)
        self.assertFalse(after["answered"], "a keyless message was answered")
        refused = "Command plugin:window|ti\ufffdtle\ufffd not allowed by ACL"
        for road, body, deep in (("protocol", "the body", "the body"), ("message", "the message", "the message")):
            calls = after[road]
            self.assertEqual(calls["surrogates"], {"ok": False, "error": refused}, road)
            self.assertEqual(calls["deep"], {"ok": False, "error": deep + " is nested more than 128 levels deep"},
                             road)
            self.assertEqual(calls["plain"], {"ok": False, "error": "Command plugin:window|title not allowed by ACL"},
                             road)

        self.probe("close", win["id"])
        code, err = self.finish_client()
        self.assertEqual(code, 0, err)
        lines = err.splitlines()
        self.assertLess(max(len(l) for l in lines), 1000, "a line of %d bytes" % max(len(l) for l in lines))
        drops = [l for l in lines if l.startswith("page call dropped: the call key")]
        self.assertIn('page call dropped: the call key "" is not this run\'s key', drops)
        self.assertTrue(any("(5242880 bytes)" in l for l in drops), drops)
        # The message with bytes after its NUL was read whole, so it is no call at all.
        self.assertFalse(any("after-a-NUL" in l for l in lines), err)
        self.assertTrue(any(l.startswith(NOT_VALID + " (bytes after the JSON text") for l in lines), err)


if __name__ == "__main__":
    unittest.main()
