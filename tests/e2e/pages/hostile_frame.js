// A cross-origin frame inside the front end: it has no key, only the two roads every frame
// can reach. Nothing it sends may get an answer, or tell it how far the shell read.
(async () => {
  const [callback, error] = new URLSearchParams(location.search).get('ids').split(',').map(Number);
  const deep = (n) => '['.repeat(n) + ']'.repeat(n);
  const headers = { 'Content-Type': 'application/json', 'Twine-Callback': String(callback),
                    'Twine-Error': String(error) };
  const requests = {
    'no key': ['plugin:window|title', { headers, body: '{}' }],
    'wrong key': ['plugin:window|title', { headers: { ...headers, 'Twine-Invoke-Key': '0wrongKEYwrongKEY0w.' }, body: '{}' }],
    'no callback headers': ['plugin:window|title', { headers: { 'Content-Type': 'application/json' }, body: '{}' }],
    'no content type': ['plugin:window|title', { headers: { 'Twine-Callback': '1', 'Twine-Error': '2' },
                                                 body: new Uint8Array([123, 125]).buffer }],
    'not json': ['plugin:window|title', { headers, body: '{not json' }],
    'bad address': ['bad%zz', { headers, body: '{}' }],
    'NUL in the body': ['plugin:window|title', { headers, body: '{}\0\xff' }],
    'deep body': ['plugin:window|title', { headers, body: deep(100000) }],
  };
  const outcomes = {};
  for (const [name, [cmd, init]] of Object.entries(requests)) {
    outcomes[name] = await fetch('ipc://localhost/' + cmd, { method: 'POST', ...init }).then(
      (res) => 'answered ' + res.status,
      (e) => 'failed: ' + e.name);
  }
  await report('frame-protocol', outcomes);
  // Drop lines are rate-limited: the lines of the messages, which the test reads, start a
  // second of their own.
  await new Promise((resolve) => setTimeout(resolve, 1200));

  const post = (text) => window.webkit.messageHandlers.ipc.postMessage(text);
  // 100,000 levels, no key: this once took the whole client down.
  post(`{"cmd":"x","callback":${callback},"error":${error},"payload":${deep(100000)}}`);
  // A 5 MB key field.
  post(JSON.stringify({ cmd: 'x', callback, error, payload: {}, __TWINE_INVOKE_KEY__: 'k'.repeat(5 << 20) }));
  // Bytes after a NUL are part of the message.
  post(JSON.stringify({ cmd: 'x', callback, error, __TWINE_INVOKE_KEY__: 'after-a-NUL' }) + '\0trailing');
  parent.postMessage('frame-done', '*');
})();
