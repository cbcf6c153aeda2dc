// The front end with a hostile cross-origin frame inside it; afterwards the page's own calls
// by both roads: half surrogate pairs and too deep an argument, each settled with its text.
const internals = window.__TWINE_INTERNALS__;
let answered = false;
const ids = [internals.transformCallback(() => { answered = true; }), internals.transformCallback(() => { answered = true; })];

function nested(n) {
  let value = [];
  for (let i = 1; i < n; i++) value = [value];
  return value;
}

async function calls() {
  const cmd = 'plugin:window|ti\uD800tle\uDC00';
  return {
    surrogates: await settle(internals.invoke(cmd, { s: '\uDBFF', t: '\uD83D\uDE00' })),
    deep: await settle(internals.invoke('plugin:window|title', { d: nested(200) })),
    plain: await settle(internals.invoke('plugin:window|title')),
  };
}

window.addEventListener('message', async (event) => {
  if (event.data !== 'frame-done') return;
  await new Promise((r) => setTimeout(r, 1500));
  const protocol = await calls();
  // From here on the bridge takes the message road.
  const realFetch = window.fetch;
  window.fetch = (url, init) =>
    String(url).startsWith('ipc:') ? Promise.reject(new TypeError('blocked by the test')) : realFetch(url, init);
  await settle(internals.invoke('plugin:window|title'));
  window.fetch = realFetch;
  const message = await calls();
  await report('after', { answered, protocol, message });
});

const frame = document.createElement('iframe');
frame.src = 'http://127.0.0.2:' + location.port + '/frame?ids=' + ids.join(',');
document.body.appendChild(frame);
