// Calls with a key other than the run's, by each road: every one is dropped with a line on
// standard error. Reports once all were sent and had time to arrive.
const internals = window.__TWINE_INTERNALS__;
const wrongKey = window.__E2E_WRONG_KEY__;

(async () => {
  const callback = internals.transformCallback(() => {}, true);
  const error = internals.transformCallback(() => {}, true);
  for (let i = 0; i < 8; i++) {
    try {
      await fetch(internals.convertToIpcUrl('plugin:window|title', 'ipc'), {
        method: 'POST',
        body: '{}',
        headers: { 'Content-Type': 'application/json', 'Twine-Callback': String(callback),
                   'Twine-Error': String(error), 'Twine-Invoke-Key': wrongKey },
      });
    } catch (e) {
      // Dropped calls get no answer; the engine may report that as a failed fetch.
    }
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:window|title', callback, error, payload: {}, options: {},
                                            __TWINE_INVOKE_KEY__: wrongKey }));
  }
  await new Promise((r) => setTimeout(r, 1000));
  await report('sent', true);
})();
