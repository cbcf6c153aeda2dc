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


if __name__ == "__main__":
    unittest.main()
