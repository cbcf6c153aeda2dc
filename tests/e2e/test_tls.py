"""A front end whose certificate the engine cannot trust is never shown."""
import os
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

TLS_PORT = int(os.environ.get("TW_E2E_TLS_PORT", str(harness.PORT + 2)))
CLIENT = os.path.join(harness.BUILD, "tests", "tallywren-desktop-e2e-tls")
PAGE_COLOUR = "ff00ff"


def self_signed_context(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


class SelfSignedFrontEnd(harness.ClientTest):
    def test_the_page_is_not_shown_and_the_engine_shows_its_certificate_error(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        https = harness.FrontEnd({"/desktop": harness.page("tls.js")}, port=TLS_PORT,
                                 tls=self_signed_context(folder.name))
        self.addCleanup(https.stop)
        self.start_client(CLIENT)
        (win,) = self.wait_windows(1)

        # The engine went as far as the handshake and broke it off there (it sends no alert).
        deadline = time.time() + 30
        while not https.tls_failures and time.time() < deadline:
            time.sleep(0.2)
        self.assertTrue(https.tls_failures, "the client never tried the front end")

        # What the window shows settles on the engine's error page: text on a plain ground,
        # nothing of the page's colour.
        time.sleep(2)
        shown = self.colours(win["id"])
        self.assertNotIn(PAGE_COLOUR, shown)
        ground, ground_count = max(shown.items(), key=lambda c: c[1])
        self.assertGreater(ground_count, win["width"] * win["height"] // 2)
        dark = sum(n for c, n in shown.items() if sum(int(c[i:i + 2], 16) for i in (0, 2, 4)) < 200)
        self.assertGreater(dark, 50, shown)

        self.assertEqual(https.requests, 0)
        self.probe("close", win["id"])
        code, err = self.finish_client()
        self.assertEqual(code, 0, err)
        self.assertEqual(https.requests, 0)


if __name__ == "__main__":
    unittest.main()
