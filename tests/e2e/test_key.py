"""The call key stays with the front end's own top frame, in the real web view."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# A page that may not reach the protocol: the bridge falls back to the message road.
NO_PROTOCOL = {"Content-Security-Policy": "connect-src 'self'"}


def not_allowed(cmd):
    return "Command %s not allowed by ACL" % cmd


class HostileFrontEndScript(harness.ClientTest):
    """A script of the front end's page that replaces built-ins after the bridge is in place
    (fetch, Headers.prototype.set, JSON.stringify, the Map global with a Symbol.hasInstance
    spy, and more) sees no key on either road, and its calls are still answered."""

    def run_attacks(self, headers):
        self.frontend.pages["/desktop"] = (harness.page("attack.js", extra=("attacks.js",)), headers)
        self.start_client()
        (win,) = self.wait_windows(1)
        out = self.frontend.report("attacks")
        for spy in ("Headers.prototype.set", "JSON.stringify", "Map[Symbol.hasInstance]"):
            self.assertGreaterEqual(out["hooked"].get(spy, 0), 1, spy)
        self.assertEqual(out["leaks"], [])
        expected = [not_allowed("plugin:window|title")] * 4 + ["Command greet not found"]
        self.assertEqual(out["results"], [{"ok": False, "error": text} for text in expected])
        self.probe("close", win["id"])
        code, err = self.finish_client()
        self.assertEqual(code, 0, err)
        return out

    def test_protocol_road(self):
        out = self.run_attacks({})
        self.assertEqual(out["protocolBlocked"], 0)

    def test_message_road(self):
        out = self.run_attacks(NO_PROTOCOL)
        # The first call found the protocol blocked; it and the rest went by message.
        self.assertEqual(out["protocolBlocked"], 1)
        # The engine's handler, hooked on the page, was never called by the bridge.
        self.assertNotIn("messageHandlers.ipc.postMessage", out["hooked"])


class ForeignTopLevelPage(harness.ClientTest):
    """The front end sends the web view to another origin: that page has none of the shell's
    script and gets no answer by either road."""

    def visit(self, address, frontend):
        self.frontend.pages["/desktop"] = harness.page("to_foreign.js", "window.__E2E_GO_TO__ = %r;" % address)
        frontend.pages["/foreign"] = harness.page("foreign.js")
        self.start_client()
        (win,) = self.wait_windows(1)
        found = frontend.report("foreign")
        self.assertEqual(found["href"], address)
        self.assertEqual((found["internals"], found["ipc"], found["events"], found["listeners"]),
                         ("undefined",) * 4)
        self.assertNotEqual(found["protocol"], 200)
        self.assertEqual(found["answers"], [])
        self.probe("close", win["id"])
        code, err = self.finish_client()
        self.assertEqual(code, 0, err)
        return found, err

    def test_another_host(self):
        found, err = self.visit("http://127.0.0.2:%d/foreign" % harness.PORT, self.frontend)
        # The engine gives every page of the view its message handler; without the key the
        # shell drops what comes through it.
        dropped = [l for l in err.splitlines() if "guessed-by-a-foreign" in l]
        self.assertEqual(len(dropped), 1 + found["handler"], err)

    def test_another_port_of_the_same_host(self):
        other = harness.FrontEnd({}, port=harness.PORT + 1)
        self.addCleanup(other.stop)
        self.visit("http://127.0.0.1:%d/foreign" % (harness.PORT + 1), other)


if __name__ == "__main__":
    unittest.main()
