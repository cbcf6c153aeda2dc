"""`make bench`: the client against the bare engine, side by side, in one run.

Every figure of the client is measured in the same run as the bare program it is compared
with, in interleaved rounds (bare and client alternate, the order flipping each round), and
the medians are compared. The machine may be busy: read the ratios, not the absolute times.
"""
import json
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402

BUILD = harness.BUILD
PORT = int(os.environ.get("TW_BENCH_PORT", "47821"))
ROUNDS = int(os.environ.get("TW_BENCH_ROUNDS", "5"))
SEQUENTIAL = 300
IN_FLIGHT = 2000
SOAK_CALLS = int(os.environ.get("TW_BENCH_SOAK_CALLS", "100000"))
SOAK_IDLE_S = 10
# Only the soak, for work on memory (every other figure is left out).
SOAK_ONLY = os.environ.get("TW_BENCH_SOAK_ONLY") == "1"
# Only the figures of one keyless text from a cross-origin frame (every other figure is left out).
KEYLESS_ONLY = os.environ.get("TW_BENCH_KEYLESS_ONLY") == "1"
KEYLESS_MIB = 200
KEYLESS_SETTLE_S = 5  # from the UI process's going idle after the text to its RSS figure
PSS_AFTER_LOAD_S = 2.0
ADDRESS = "http://127.0.0.1:%d/desktop" % PORT
CLIENT = os.path.join(BUILD, "bench", "tallywren-desktop-bench")
BARE = os.path.join(BUILD, "bench", "bare_engine")
REFUSAL = "Command plugin:window|title not allowed by ACL"

# One call of each kind, as the page makes it; `benchPrepare` runs once before the figures.
BARE_SCHEME = """
window.benchPrepare = async () => {};
window.benchCall = () => fetch('echo://localhost/echo', { method: 'POST', body: '{}',
  headers: { 'Content-Type': 'application/json' } }).then((r) => r.json());
"""
BARE_MESSAGE = """
const pending = new Map();
let nextId = 1;
window.__echo = (id, value) => { const resolve = pending.get(id); pending.delete(id); resolve(value); };
window.benchPrepare = async () => {};
window.benchCall = () => new Promise((resolve) => {
  const id = nextId++;
  pending.set(id, resolve);
  window.webkit.messageHandlers.echo.postMessage(JSON.stringify({ id, payload: {} }));
});
"""
CLIENT_INVOKE = """
window.benchCall = () => window.__TWINE_INTERNALS__.invoke('plugin:window|title');
"""
CLIENT_PROTOCOL = CLIENT_INVOKE + "window.benchPrepare = async () => {};\n"
# The bridge gives up the protocol for the rest of the page's life once a protocol call
# fails. The first call forces that: an array payload goes out as the request body as it
# is, and an element whose text conversion throws makes the engine's fetch reject, so the
# bridge sends that call, and every later one, by the message road.
FORCE_MESSAGE_ROAD = """
  await window.__TWINE_INTERNALS__.invoke('plugin:window|title', [{ toString() { throw new Error('unsendable'); } }])
    .catch(() => {});
"""
CLIENT_MESSAGE = CLIENT_INVOKE + "window.benchPrepare = async () => {" + FORCE_MESSAGE_ROAD + "};\n"


def page(script):
    helpers = open(os.path.join(HERE, "..", "tests", "e2e", "pages", "helpers.js")).read()
    return ("<!doctype html><html><head><meta charset='utf-8'><title>bench</title></head><body>"
            "<p>bench</p><script>" + helpers + "\n" + script + "</script></body></html>")


def load_page():
    return page("window.addEventListener('load', () => report('load', {}));")


def calls_page(call_script):
    settings = ("window.BENCH_SEQUENTIAL = %d; window.BENCH_IN_FLIGHT = %d; window.BENCH_START_AFTER_MS = 300;\n"
                % (SEQUENTIAL, IN_FLIGHT))
    return page(settings + call_script + open(os.path.join(HERE, "pages", "calls.js")).read())


# The soak's calls on each road. The bare echoes take the same page through the same steps
# as the client, so that what the engine itself keeps after the soak can be told apart.
SOAK_BARE = BARE_MESSAGE.replace("window.benchPrepare = async () => {};\n", "").replace(
    "window.benchCall", "window.soakMessageCall") + """
window.soakProtocolCall = () => fetch('echo://localhost/echo', { method: 'POST', body: '{}',
  headers: { 'Content-Type': 'application/json' } }).then((r) => r.json());
window.soakSwitchRoad = async () => {};
"""
SOAK_CLIENT = CLIENT_INVOKE + """
window.soakProtocolCall = window.benchCall;
window.soakMessageCall = window.benchCall;
window.soakSwitchRoad = async () => {""" + FORCE_MESSAGE_ROAD + """};
"""


def soak_page(who):
    settings = "window.SOAK_CALLS = %d; window.SOAK_START_AFTER_MS = %d; window.SOAK_PAUSE_MS = %d;\n" % (
        SOAK_CALLS, int((PSS_AFTER_LOAD_S + 1) * 1000), (SOAK_IDLE_S + 2) * 1000)
    # Only the client's answers are checked: each call refused with its exact text.
    settings += "window.SOAK_EXPECT = %s;\n" % json.dumps(REFUSAL if who == "client" else None)
    return page(settings + (SOAK_CLIENT if who == "client" else SOAK_BARE) + """
async function runSoak(call, calls) {
  let wrong = 0;
  for (let done = 0; done < calls; done += 1000) {
    const values = await Promise.all(Array.from({ length: 1000 }, () => call().then((v) => v, (e) => e)));
    if (window.SOAK_EXPECT !== null) wrong += values.filter((v) => v !== window.SOAK_EXPECT).length;
  }
  return wrong;
}
window.addEventListener('load', () => {
  report('load', {});
  setTimeout(async () => {
    const byProtocol = await runSoak(window.soakProtocolCall, window.SOAK_CALLS);
    // The bench takes the memory figure of the protocol road while the page idles here.
    await report('soak-protocol', {});
    await new Promise((resolve) => setTimeout(resolve, window.SOAK_PAUSE_MS));
    await window.soakSwitchRoad();
    const byMessage = await runSoak(window.soakMessageCall, window.SOAK_CALLS);
    report('soak', { byProtocol, byMessage });
  }, window.SOAK_START_AFTER_MS);
});
""")


def keyless_pages(road):
    """The front end's page and its cross-origin frame (at 127.0.0.2), which sends one keyless
    text by `road` once /go is there; the same pages for the client and the bare program."""
    frame = "http://127.0.0.2:%d/frame?road=%s" % (PORT, road)
    top = page("document.body.appendChild(Object.assign(document.createElement('iframe'), { src: %s }));"
               % json.dumps(frame))
    frame_script = open(os.path.join(HERE, "pages", "keyless_frame.js")).read()
    return top, page("window.KEYLESS_MIB = %d;\n" % KEYLESS_MIB + frame_script)


def status_kib(pid):
    """The kernel's VmRSS and VmHWM (the peak since start, or since the last reset) of one process."""
    with open("/proc/%d/status" % pid) as f:
        return {line.split(":")[0]: int(line.split()[1]) for line in f if line.startswith(("VmRSS:", "VmHWM:"))}


def wait_idle(pid, timeout=300):
    """Until the process has used less than 2% of a CPU over a second."""
    deadline = time.monotonic() + timeout
    last = cpu_seconds(pid).get("ui", 0)
    while time.monotonic() < deadline:
        time.sleep(1)
        now = cpu_seconds(pid).get("ui", 0)
        if now - last < 0.02:
            return
        last = now
    raise AssertionError("the process did not go idle within %ss" % timeout)


def descendants(pid):
    """The process and every process below it (the engine's web and network processes)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
                parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
            except (OSError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(c for c, parent in parents.items() if parent == p)
    return found


def processes_by_kind(pid):
    """(process, kind) of the program (ui) and its engine processes (web, network; other)."""
    for p in descendants(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                comm = f.read()
        except OSError:
            continue
        yield p, "web" if "WebProces" in comm else "network" if "Network" in comm else "ui" if p == pid else "other"


def memory_rollups(pid):
    """(kind, the kernel's memory summary in KiB) of the program and each engine process."""
    for p, kind in processes_by_kind(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                rollup = {line.split(":")[0]: int(line.split()[1]) for line in f if line.split()[-1] == "kB"}
        except (OSError, ValueError, IndexError):
            continue
        yield kind, rollup


def memory_kib(pid):
    """PSS, private (USS) and resident (RSS) memory of the process and its engine processes.
    PSS shares the library pages among every process that maps them, other users' included,
    and USS counts a library page as private once no other process maps it: both move with
    whatever else runs on the machine. RSS counts every page the programs touched, shared or
    not, so it compares the two programs' own work whatever else runs."""
    pss = uss = rss = 0
    for _, rollup in memory_rollups(pid):
        pss += rollup.get("Pss", 0)
        rss += rollup.get("Rss", 0)
        uss += rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0)
    return pss, uss, rss


def soak_memory_kib(pid):
    """PSS of the process and its engine processes, each by kind (ui, web, network) and split
    into anonymous memory (the program's own) and file-backed pages (shared libraries, whose
    PSS moves with what other programs on the machine map)."""
    out = {}
    for kind, rollup in memory_rollups(pid):
        for field, name in (("Pss", "pss"), ("Pss_Anon", "anon"), ("Pss_File", "file")):
            for key in ("%s.%s" % (name, kind), name):
                out[key] = out.get(key, 0) + rollup.get(field, 0)
    return out


def cpu_seconds(pid):
    """CPU time (user + system) of the process and of each engine process, by kind."""
    tick = os.sysconf("SC_CLK_TCK")
    out = {}
    for p, kind in processes_by_kind(pid):
        if kind == "other":
            continue
        try:
            with open("/proc/%d/stat" % p) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        out[kind] = out.get(kind, 0) + (int(fields[11]) + int(fields[12])) / tick
    return out


class Run:
    """One program on one page of the bench's front end, under the bench's Xvfb."""

    def __init__(self, bench, argv, html, label):
        self.bench, self.label = bench, label
        bench.frontend.pages["/desktop"] = html
        bench.frontend.arrived.clear()
        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, env=harness.client_env(bench.display), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.stderr = b""

    def report(self, name, timeout=120):
        try:
            return self.bench.frontend.report(name, timeout)
        except AssertionError:
            self.stop()
            raise AssertionError("%s: no report %r; stderr:\n%s" % (self.label, name, self.stderr.decode(errors="replace")))

    def startup_s(self):
        self.report("load")
        return self.bench.frontend.arrived["/report/load"] - self.start

    def stop(self):
        pids = descendants(self.proc.pid) if self.proc.poll() is None else []
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            _, self.stderr = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, self.stderr = self.proc.communicate()
        for p in pids[1:]:  # the engine's processes, should they outlive the program
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass


class Bench:
    def __init__(self):
        self.frontend = harness.FrontEnd({}, port=PORT)
        self.xvfb, self.display = harness.start_xvfb()
        if not self.display:
            sys.exit("Xvfb did not start")
        self.figures = {}  # name -> list of values

    def close(self):
        self.frontend.stop()
        self.xvfb.send_signal(signal.SIGTERM)
        self.xvfb.wait(timeout=10)

    def add(self, name, value):
        self.figures.setdefault(name, []).append(value)

    def startup_and_memory(self, who):
        argv = [BARE, "window", ADDRESS] if who == "bare" else [CLIENT]
        run = Run(self, argv, load_page(), who + " window")
        try:
            self.add(who + ".startup_ms", run.startup_s() * 1000)
            time.sleep(PSS_AFTER_LOAD_S)
            pss, uss, rss = memory_kib(run.proc.pid)
            self.add(who + ".pss_kib", pss)
            self.add(who + ".uss_kib", uss)
            self.add(who + ".rss_kib", rss)
        finally:
            run.stop()

    def calls(self, who, road):
        if who == "bare":
            argv = [BARE, "scheme" if road == "protocol" else "message", ADDRESS]
            script = BARE_SCHEME if road == "protocol" else BARE_MESSAGE
        elif who == "bare-read":
            argv, script = [BARE, "scheme-read", ADDRESS], BARE_SCHEME
        else:
            argv, script = [CLIENT], CLIENT_PROTOCOL if road == "protocol" else CLIENT_MESSAGE
        cpu = {}
        self.frontend.on_report = lambda path: cpu.setdefault(path, cpu_seconds(run.proc.pid))
        run = Run(self, argv, calls_page(script), "%s %s calls" % (who, road))
        try:
            figures = run.report("calls")
        finally:
            self.frontend.on_report = None
            run.stop()
        start, end = cpu["/report/calls-start"], cpu["/report/calls"]
        for kind in ("ui", "web", "network"):
            self.add("%s.%s.cpu_us_per_call.%s" % (who, road, kind),
                     (end.get(kind, 0) - start.get(kind, 0)) * 1e6 / (SEQUENTIAL + IN_FLIGHT))
        if os.environ.get("TW_BENCH_VERBOSE"):
            print(who, road, figures, file=sys.stderr)
        if "failed" in figures:
            raise AssertionError("%s %s: %s" % (who, road, figures["failed"]))
        if who == "client":
            # Honest figures only: every call refused with its exact text.
            assert figures["sample"] == REFUSAL and figures["settledAlike"], figures
        self.add("%s.%s.latency_ms" % (who, road), figures["sequentialMs"])
        self.add("%s.%s.per_s" % (who, road), figures["perSecond"])

    def soak(self, who):
        """Memory before the soak, after the protocol road plus idle, after the message road
        plus idle; the client, or the bare echoes through the same page."""
        argv = [CLIENT] if who == "client" else [BARE, "echoes", ADDRESS]
        run = Run(self, argv, soak_page(who), who + " soak")
        try:
            run.report("load")
            time.sleep(PSS_AFTER_LOAD_S)
            before = soak_memory_kib(run.proc.pid)
            run.report("soak-protocol", timeout=900)
            time.sleep(SOAK_IDLE_S)
            protocol = soak_memory_kib(run.proc.pid)
            wrong = run.report("soak", timeout=900)
            time.sleep(SOAK_IDLE_S)
            message = soak_memory_kib(run.proc.pid)
        finally:
            run.stop()
        if who == "client":
            assert wrong == {"byProtocol": 0, "byMessage": 0}, wrong
        return {"before": before, "protocol": protocol, "message": message}

    def keyless_text(self, who, road):
        """UI-process memory for one keyless text from the cross-origin frame: the peak's growth
        over the RSS just before the send, and the RSS a while after the process went idle."""
        argv = [CLIENT] if who == "client" else [BARE, "drop", ADDRESS]
        top, frame = keyless_pages(road)
        self.frontend.pages["/frame"] = frame
        self.frontend.pages.pop("/go", None)
        run = Run(self, argv, top, "%s keyless %s" % (who, road))
        pid = run.proc.pid
        try:
            run.report("frame-ready")
            time.sleep(PSS_AFTER_LOAD_S)
            with open("/proc/%d/clear_refs" % pid, "w") as f:
                f.write("5")  # the peak starts again from here
            start = status_kib(pid)["VmHWM"]
            self.frontend.pages["/go"] = "go"
            sent = run.report("frame-sent", timeout=600)
            wait_idle(pid)
            time.sleep(KEYLESS_SETTLE_S)
            after = status_kib(pid)
        finally:
            self.frontend.pages.pop("/go", None)
            run.stop()
        if who == "client":
            # No answer of any kind to the frame.
            assert sent["outcome"] == ("posted" if road == "message" else "failed: TypeError"), sent
        self.add("%s.keyless.%s.peak_growth_kib" % (who, road), after["VmHWM"] - start)
        self.add("%s.keyless.%s.rss_after_kib" % (who, road), after["VmRSS"])


def median(values):
    return statistics.median(values)


def google_benchmarks():
    rows = {}
    for binary in ("startup_bench", "call_bench"):
        out = subprocess.run([os.path.join(BUILD, "bench", binary), "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                             capture_output=True, text=True, check=True).stdout
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
                rows[b["run_name"]] = b["real_time"] * scale
    return rows


def main():
    bench = Bench()
    try:
        for r in range(0 if SOAK_ONLY or KEYLESS_ONLY else ROUNDS):
            order = ("bare", "client") if r % 2 == 0 else ("client", "bare")
            for who in order:
                bench.startup_and_memory(who)
            for road in ("protocol", "message"):
                for who in order:
                    bench.calls(who, road)
            bench.calls("bare-read", "protocol")
            print("round %d of %d done" % (r + 1, ROUNDS), file=sys.stderr, flush=True)
        soaks = {} if KEYLESS_ONLY else {who: bench.soak(who) for who in ("bare", "client")}
        for r in range(0 if SOAK_ONLY else ROUNDS):
            for road in ("message", "protocol"):
                for who in ("bare", "client") if r % 2 == 0 else ("client", "bare"):
                    bench.keyless_text(who, road)
            print("keyless texts, round %d of %d done" % (r + 1, ROUNDS), file=sys.stderr, flush=True)
    finally:
        bench.close()
    micro = {} if SOAK_ONLY or KEYLESS_ONLY else google_benchmarks()

    f = {k: median(v) for k, v in bench.figures.items()}
    rows = []  # (figure, bare, client, unit, ratio, target text, met)

    def ratio_row(name, bare_key, client_key, unit, target=None, at_most=True):
        if bare_key not in f or client_key not in f:
            return
        bare, client = f[bare_key], f[client_key]
        ratio = client / bare if bare else float("inf")
        if target is None:
            rows.append((name, bare, client, unit, ratio, "(for reading)", None))
            return
        met = ratio <= target if at_most else ratio >= target
        rows.append((name, bare, client, unit, ratio, ("<= x%.2f" if at_most else ">= x%.2f") % target, met))

    ratio_row("start-up, spawn to load event", "bare.startup_ms", "client.startup_ms", "ms", 1.02)
    ratio_row("PSS, all processes, 2 s after load", "bare.pss_kib", "client.pss_kib", "KiB", 1.00)
    ratio_row("USS, all processes, 2 s after load", "bare.uss_kib", "client.uss_kib", "KiB")
    ratio_row("RSS, all processes, 2 s after load", "bare.rss_kib", "client.rss_kib", "KiB")
    for road in ("protocol", "message"):
        ratio_row("invoke by %s, sequential latency" % road, "bare.%s.latency_ms" % road,
                  "client.%s.latency_ms" % road, "ms", 1.10)
        ratio_row("invoke by %s, calls/s in flight" % road, "bare.%s.per_s" % road, "client.%s.per_s" % road,
                  "/s", 0.90, at_most=False)
        for kind in ("ui", "web", "network"):
            ratio_row("  CPU per call, %s process" % kind, "bare.%s.cpu_us_per_call.%s" % (road, kind),
                      "client.%s.cpu_us_per_call.%s" % (road, kind), "us")
    # The same road against an echo that also reads the address and headers of each request.
    ratio_row("  against an echo reading address+headers, latency", "bare-read.protocol.latency_ms",
              "client.protocol.latency_ms", "ms")
    ratio_row("  against an echo reading address+headers, calls/s", "bare-read.protocol.per_s",
              "client.protocol.per_s", "/s")
    # Soak: each program's memory after the soak against its own memory before it. The bare
    # column is the bare echoes' ratio, the engine's own share of the growth; the target is the
    # client's ratio.
    for stage, text in (("protocol", "protocol road"), ("message", "protocol + message road")) if soaks else ():
        name = "PSS after %dk calls, %s, %d s idle" % (SOAK_CALLS // 1000, text, SOAK_IDLE_S)
        ratios = {who: soaks[who][stage]["pss"] / soaks[who]["before"]["pss"] for who in soaks}
        rows.append(("soak: " + name, ratios["bare"], ratios["client"], "x", ratios["client"],
                     "<= x1.10 of before", ratios["client"] <= 1.10))
    if soaks:
        rows.append(("soak: anonymous PSS after both roads",
                     soaks["bare"]["message"]["anon"] / soaks["bare"]["before"]["anon"],
                     soaks["client"]["message"]["anon"] / soaks["client"]["before"]["anon"], "x",
                     soaks["client"]["message"]["anon"] / soaks["client"]["before"]["anon"], "(for reading)", None))
    # One keyless text from the cross-origin frame: the UI process's peak over its RSS just
    # before the send, and its RSS once it has settled, against the bare program dropping it.
    for road in ("message", "protocol"):
        key = "keyless.%s." % road
        ratio_row("keyless %d MiB by %s, UI peak growth" % (KEYLESS_MIB, road), "bare." + key + "peak_growth_kib",
                  "client." + key + "peak_growth_kib", "KiB", 1.10)
        if "client." + key + "rss_after_kib" in f:
            bare, client = f["bare." + key + "rss_after_kib"], f["client." + key + "rss_after_kib"]
            rows.append(("  UI RSS %d s after it" % KEYLESS_SETTLE_S, bare, client, "KiB", client / bare,
                         "<= bare + 64 MiB", client - bare <= 64 * 1024))
    print()
    print("Medians of %d interleaved rounds (bare column: the bare engine program; soak rows: each program's"
          " memory after against its own before, the bare echoes through the same page)." % ROUNDS)
    print("%-44s %12s %12s %5s %7s  %-18s %s" % ("figure", "bare", "client", "", "ratio", "target", ""))
    for name, bare, client, unit, ratio, target, met in rows:
        verdict = "" if met is None else "met" if met else "NOT MET"
        print("%-44s %12.3f %12.3f %5s  x%.3f  %-18s %s" % (name, bare, client, unit, ratio, target, verdict))
    if soaks:
        print()
        print("Soak, PSS in KiB (anonymous / file-backed), before, after the protocol road, after the message road:")
    for who in ("bare", "client") if soaks else ():
        for kind in ("ui", "web", "network"):
            print("  %-6s %-8s %s" % (who, kind, "  ".join(
                "%8d (%d / %d)" % (soaks[who][stage].get("pss." + kind, 0), soaks[who][stage].get("anon." + kind, 0),
                                   soaks[who][stage].get("file." + kind, 0)) for stage in ("before", "protocol", "message"))))
        print("  %-6s %-8s %s" % (who, "all", "  ".join(
            "%8d (%d / %d)" % (soaks[who][stage]["pss"], soaks[who][stage]["anon"], soaks[who][stage]["file"])
            for stage in ("before", "protocol", "message"))))
    print()
    print("Per round (bare / client):")
    for key in sorted(bench.figures):
        print("  %-30s %s" % (key, " ".join("%.3f" % v for v in bench.figures[key])))
    print()
    print("Google Benchmark, median of 5 repetitions:")
    for name, ns in micro.items():
        note = ""
        if name == "BM_dispatch_decision":
            note = "  target <= 1000 ns: " + ("met" if ns <= 1000 else "NOT MET")
            rows.append((name, 0, ns, "ns", 0, "", ns <= 1000))
        print("  %-32s %12.1f ns%s" % (name, ns, note))
    unmet = [r[0] for r in rows if r[6] is False]
    print()
    print("targets not met: " + (", ".join(unmet) if unmet else "none"))
    if unmet and os.environ.get("TW_BENCH_STRICT") == "1":
        sys.exit(1)


if __name__ == "__main__":
    main()
