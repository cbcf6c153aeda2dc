// The call figures of one road, the same for the bare echoes and the client: a warm-up,
// then sequential latency, then throughput with every call in flight at once.
// `benchCall` (defined before this script) makes one call and returns its promise.
async function measureCalls(makeCall, sequential, inFlight) {
  // Every call settles to a value alike, whether its program resolves or rejects it.
  const same = (value) => value;
  const call = () => makeCall().then(same, same);
  let first;
  for (let i = 0; i < 50; i++) first = await call();
  let start = performance.now();
  for (let i = 0; i < sequential; i++) await call();
  const sequentialMs = (performance.now() - start) / sequential;
  start = performance.now();
  const values = await Promise.all(Array.from({ length: inFlight }, () => call()));
  const perSecond = inFlight / ((performance.now() - start) / 1000);
  const settledAlike = values.every((v) => JSON.stringify(v) === JSON.stringify(first));
  return { sequentialMs, perSecond, sample: first, settledAlike };
}

window.addEventListener('load', () => {
  report('load', {});
  // After the memory figure of the load has been taken.
  setTimeout(async () => {
    try {
      await benchPrepare();
      await report('calls-start', {});
      const figures = await measureCalls(benchCall, window.BENCH_SEQUENTIAL, window.BENCH_IN_FLIGHT);
      report('calls', figures);
    } catch (e) {
      report('calls', { failed: String(e && e.stack || e) });
    }
  }, window.BENCH_START_AFTER_MS);
});
