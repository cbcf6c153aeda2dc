// A cross-origin frame inside the front end, without the key. It sends each case named in its
// address, reports how the case ended ('frame-<case>'), then hands over to the front end and
// waits for it before the next case.
(async () => {
  const query = new URLSearchParams(location.search);
  const [callback, error] = query.get('ids').split(',').map(Number);
  const handler = window.webkit.messageHandlers.ipc;
  const address = 'ipc://localhost/plugin%3Awindow%7Ctitle';
  const post = (body, headers) => fetch(address, {
    method: 'POST', body, headers: { 'Twine-Callback': String(callback), 'Twine-Error': String(error), ...headers },
  }).then((res) => 'answered ' + res.status, (e) => 'failed: ' + e.name);
  const form = (value) => {
    const data = new FormData();
    data.append('payload', value);
    return data;
  };
  // A call without a key whose payload holds 200 MiB of text.
  const big = () => `{"cmd":"plugin:window|title","callback":${callback},"error":${error},` +
    `"payload":{"text":"${'x'.repeat(200 << 20)}"}}`;
  const json = { 'Content-Type': 'application/json' };
  const cases = {
    blob: () => post(new Blob(['{}'], { type: 'application/json' })),
    'file-form': () => post(form(new File(['{}'], 'call.json', { type: 'application/json' }))),
    'string-form': () => post(form('{}')),
    'message-200m': async () => { handler.postMessage(big()); return 'posted'; },
    'post-200m': () => post(big(), json),
    // What to send comes from the test: message texts, then the keys of protocol requests.
    flood: async () => {
      const flood = await (await fetch('/flood')).json();
      await report('flood-start', true);
      for (const text of flood.messages) handler.postMessage(text);
      const outcomes = await Promise.all(flood.keys.map((key) => post('{}', { ...json, 'Twine-Invoke-Key': key })));
      return [...new Set(outcomes)];
    },
  };
  let next;
  window.addEventListener('message', (event) => { if (event.data === 'next') next(); });
  for (const name of query.get('cases').split(',')) {
    await report('frame-' + name, await cases[name]());
    await new Promise((resolve) => { next = resolve; parent.postMessage(name, '*'); });
  }
})();
