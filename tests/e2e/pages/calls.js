// Page calls from the front end's own page: refusal texts by each road, the fetch command,
// calls with a wrong key, and the drag region.
const internals = window.__TWINE_INTERNALS__;
const seenErrors = [];
const realConsoleError = console.error;
console.error = (...args) => {
  seenErrors.push(args.map(String));
  realConsoleError.apply(console, args);
};

async function byEachRoad(cmd) {
  const protocol = await settle(internals.invoke(cmd));
  const realFetch = window.fetch;
  window.fetch = (url, init) =>
    String(url).startsWith('ipc:') ? Promise.reject(new TypeError('blocked by the test')) : realFetch(url, init);
  const message = await settle(internals.invoke(cmd));
  window.fetch = realFetch;
  return { protocol, message };
}

// A call that carries a key other than the run's: neither callback may run.
async function wrongKey(key) {
  let ran = false;
  const callback = internals.transformCallback(() => { ran = true; }, true);
  const error = internals.transformCallback(() => { ran = true; }, true);
  let protocolAnswered = null;
  try {
    const res = await fetch(internals.convertToIpcUrl('plugin:window|title', 'ipc'), {
      method: 'POST',
      body: '{}',
      headers: { 'Content-Type': 'application/json', 'Twine-Callback': String(callback),
                 'Twine-Error': String(error), 'Twine-Invoke-Key': key },
    });
    protocolAnswered = res.status;
  } catch (e) {
    protocolAnswered = false;
  }
  window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:window|title', callback, error, payload: {}, options: {},
                                          __TWINE_INVOKE_KEY__: key }));
  await new Promise((r) => setTimeout(r, 1500));
  return { protocolAnswered, callbackRan: ran };
}

(async () => {
  const results = {};
  for (const cmd of ['plugin:window|title', 'plugin:tray|new', 'plugin:window', 'plugin:nosuch|thing', 'greet',
                     'plugin:__TWINE_CHANNEL__|fetcH']) {
    results[cmd] = await byEachRoad(cmd);
  }
  results.fetch = await settle(internals.invoke('plugin:__TWINE_CHANNEL__|fetch'));
  await report('refusals', results);
  await report('wrong-key', await wrongKey(window.__E2E_WRONG_KEY__));
  await report('ready-for-clicks', true);
})();

// The test clicks into the drag region, then asks for what the page saw.
window.reportDragErrors = () => report('drag', seenErrors.filter((e) => e[0].startsWith('plugin:window|')));
setInterval(() => {
  if (seenErrors.length >= 2 && !window.__dragReported) {
    window.__dragReported = true;
    window.reportDragErrors();
  }
}, 200);
