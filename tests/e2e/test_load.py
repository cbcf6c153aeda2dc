"""Load on each road in the real client: many calls in flight, wrong keys, large bodies and
bodies past the bound."""
import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

Z85 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#"
TITLE_REFUSAL = {"ok": False, "error": "Command plugin:window|title not allowed by ACL"}
OVER_BOUND = "larger than 67108864 bytes"


def run_key(pid):
    """This run's key, read from the client's memory where the rendered bridge holds it."""
    marker = re.compile(rb"const invokeKey = JSON\.parse\('\"([" + re.escape(Z85.encode()) + rb"]{20})\"'\)")
    found = set()
    with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/mem" % pid, "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            if not fields[1].startswith("rw") or (len(fields) > 5 and fields[5].startswith("/")):
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if end - start > 1 << 30:
                continue  # address space the engine reserves, not the heap
            at, tail = start, b""
            while at < end:
                size = min(1 << 24, end - at)
                try:
                    mem.seek(at)
                    chunk = tail + mem.read(size)
                except (OSError, ValueError, OverflowError):
                    chunk = b""
                found.update(m.decode() for m in marker.findall(chunk))
                tail = chunk[-64:]
                at += size
    assert len(found) == 1, "expected one key in the client's memory, found %d" % len(found)
    return found.pop()


def wrong_keys(key, count=1000):
    """Keys that differ from the run's key in one character, then in length, then at random."""
    keys = []
    for at in range(len(key)):
        for ch in Z85:
            if ch != key[at]:
                keys.append(key[:at] + ch + key[at + 1:])
    keys = keys[:count - 4] + [key[:-1], key + "x", "x" + key, key[1:] + key[0]]
    assert len(keys) == count and key not in keys
    return keys


class LoadOnEachRoad(harness.ClientTest):
    def start(self, road, headers):
        self.frontend.pages["/desktop"] = (harness.page("load.js", "window.__E2E_ROAD__ = %r;" % road), headers)
        self.start_client()
        return self.wait_windows(1)[0]

    def check_in_flight_and_big_body(self):
        """Checks the calls in flight and the 50 MB body; returns the calls past the body bound."""
        flight = self.frontend.report("in-flight", timeout=240)
        self.assertEqual(flight["wrong"], [])
        self.assertEqual((flight["answers"], flight["answeredOnce"]), (10000, 10000))
        self.assertEqual(self.frontend.report("big-body", timeout=180), TITLE_REFUSAL)
        return self.frontend.report("over-bound", timeout=180)

    def finish(self, win):
        self.frontend.report("done", timeout=60)
        self.probe("close", win["id"])
        code, err = self.finish_client(timeout=60)
        self.assertEqual(code, 0, err)
        return err

    def test_protocol_road_and_wrong_keys_by_both_roads(self):
        win = self.start("protocol", {})
        key = run_key(self.client.pid)
        keys = wrong_keys(key)
        self.frontend.pages["/keys"] = lambda: (json.dumps(keys), {"Content-Type": "application/json"})
        over = self.check_in_flight_and_big_body()
        with self.subTest("a body past 64 MiB is refused naming the bound; one right at it is read"):
            self.assertEqual(over, {"at": TITLE_REFUSAL, "over": {"ok": False, "error": "the body is " + OVER_BOUND}})
        wrong = self.frontend.report("wrong-keys", timeout=120)
        self.assertEqual(wrong, {"sent": 1000, "callbacksRan": 0, "protocolAnswers": 0, "protocolFailures": 1000})
        err = self.finish(win)
        self.assertNotIn(key, err)
        shown, held = harness.drop_lines(err)
        self.assertEqual(len(shown) + held, 2000)

    def test_message_road(self):
        win = self.start("message", {"Content-Security-Policy": "connect-src 'self'"})
        self.assertEqual(self.frontend.report("first"), TITLE_REFUSAL)
        over = self.check_in_flight_and_big_body()
        with self.subTest("a message past 64 MiB is refused naming the bound"):
            self.assertEqual(over, {"over": {"ok": False, "error": "the message is " + OVER_BOUND}})
        self.finish(win)


if __name__ == "__main__":
    unittest.main()
