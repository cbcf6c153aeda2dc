// Load on the road this page is on (window.__E2E_ROAD__; "message" pages may not reach the
// protocol): many calls in flight at once, a 50 MB body, bodies past the bound, and, on the
// protocol page, wrong keys by both roads once the test has put them at /keys.
const internals = window.__TWINE_INTERNALS__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const notAllowed = (cmd) => 'Command ' + cmd + ' not allowed by ACL';

// `count` calls sent at once, each with callbacks that stay registered, so that a second
// answer to any call would be counted too.
async function inFlight(count) {
  const answers = new Uint32Array(count);
  const wrong = [];
  const ids = [];
  let answered = 0;
  let allIn;
  const all = new Promise((resolve) => { allIn = resolve; });
  for (let i = 0; i < count; i++) {
    const cmd = 'plugin:load|c' + i;
    const on = (kind) => (value) => {
      answers[i]++;
      if (kind !== 'error' || value !== notAllowed(cmd)) wrong.push([i, kind, String(value).slice(0, 80)]);
      if (++answered === count) allIn();
    };
    const callback = internals.transformCallback(on('ok'));
    const error = internals.transformCallback(on('error'));
    ids.push(callback, error);
    internals.postMessage({ cmd, callback, error, payload: { i } });
  }
  await Promise.race([all, sleep(150000)]);
  await sleep(1500);  // room for any late second answer
  for (const id of ids) internals.unregisterCallback(id);
  let once = 0;
  for (const n of answers) if (n === 1) once++;
  return { count, answeredOnce: once, answers: answered, wrong: wrong.slice(0, 5) };
}

async function bigBody(road) {
  const size = 50 * 1024 * 1024;
  // Bytes travel raw by the protocol; by message they go as JSON text.
  const args = road === 'protocol' ? new Uint8Array(size).fill(7) : { text: 'x'.repeat(size) };
  return settle(internals.invoke('plugin:window|title', args), 120000);
}

// Calls with the key whose body is past the bound (by message: the whole message is), and,
// by the protocol, one right at it.
async function overBound(road) {
  const bound = 64 * 1024 * 1024;
  const call = (args) => settle(internals.invoke('plugin:window|title', args), 120000);
  if (road === 'message') return { over: await call({ text: 'x'.repeat(bound) }) };
  return { at: await call(new Uint8Array(bound).fill(7)), over: await call(new Uint8Array(bound + 1).fill(7)) };
}

async function wrongKeys(keys) {
  let ran = 0;
  let protocolAnswers = 0;
  let protocolFailures = 0;
  const callback = internals.transformCallback(() => { ran++; });
  const error = internals.transformCallback(() => { ran++; });
  const url = internals.convertToIpcUrl('plugin:window|title', 'ipc');
  await Promise.all(keys.map((key) => fetch(url, {
    method: 'POST',
    body: '{}',
    headers: { 'Content-Type': 'application/json', 'Twine-Callback': String(callback),
               'Twine-Error': String(error), 'Twine-Invoke-Key': key },
  }).then(() => { protocolAnswers++; }, () => { protocolFailures++; })));
  for (const key of keys) {
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:window|title', callback, error, payload: {}, options: {},
                                            __TWINE_INVOKE_KEY__: key }));
  }
  await sleep(3000);
  return { sent: keys.length, callbacksRan: ran, protocolAnswers, protocolFailures };
}

(async () => {
  const road = window.__E2E_ROAD__;
  if (road === 'message') {
    // The first call finds the protocol blocked; from then on the bridge sends by message.
    await report('first', await settle(internals.invoke('plugin:window|title')));
  }
  await report('in-flight', await inFlight(10000));
  await report('big-body', await bigBody(road));
  await report('over-bound', await overBound(road));
  if (road === 'protocol') {
    let keys = null;
    while (!keys) {
      const res = await fetch('/keys');
      if (res.ok) keys = await res.json();
      else await sleep(200);
    }
    await report('wrong-keys', await wrongKeys(keys));
  }
  await report('done', true);
})();
