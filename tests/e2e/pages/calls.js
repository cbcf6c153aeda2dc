// Page calls from the front end's own page, each road in a page load of its own. The first
// load calls by the protocol. It then loads "/message?road=message", which the front end serves
// with a policy that blocks every protocol request, so the bridge falls back at the first call
// and stays on the message road for that whole page. The calls with a wrong key and the drag region come after.
const internals = window.__TWINE_INTERNALS__;
const road = new URLSearchParams(location.search).get('road') || 'protocol';
const CASES = ['plugin:window|title', 'plugin:tray|new', 'plugin:window', 'plugin:nosuch|thing', 'greet',
               'plugin:__TWINE_CHANNEL__|fetcH'];

const seenErrors = [];
const seenWarnings = [];
const realConsoleError = console.error;
console.error = (...args) => {
  seenErrors.push(args.map(String));
  realConsoleError.apply(console, args);
};
// The bridge's own fallback warning does not reach a page's console hooks; the policy's
// report of a blocked protocol request shows the fallback instead.
document.addEventListener('securitypolicyviolation', (event) => {
  if (String(event.blockedURI).startsWith('ipc:')) seenWarnings.push([event.blockedURI]);
});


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
  for (const cmd of CASES) results[cmd] = await settle(internals.invoke(cmd));
  if (road === 'protocol') {
    results.fetch = await settle(internals.invoke('plugin:__TWINE_CHANNEL__|fetch'));
    results.fellBack = seenWarnings.length > 0;
    await report('refusals-protocol', results);
    await report('wrong-key', await wrongKey(window.__E2E_WRONG_KEY__));
    location.href = '/message?road=message';
    return;
  }
  results.fellBack = seenWarnings.length > 0;
  await report('refusals-message', results);
  await report('ready-for-clicks', true);
})();

// The test clicks into the drag region, then a double click; the report waits for the double
// click's refusal, which may come some time after the refusals of its presses.
window.reportDragErrors = () => report('drag', seenErrors.filter((e) => e[0].startsWith('plugin:window|')));
setInterval(() => {
  const toggled = seenErrors.some((e) => e[0] === 'plugin:window|internal_toggle_maximize');
  if (toggled && !window.__dragReported) {
    window.__dragReported = true;
    window.reportDragErrors();
  }
}, 200);
