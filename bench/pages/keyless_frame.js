// A cross-origin frame inside the page: once the bench says go (/go is there), one call
// without the key, 200 MiB of text, by the road named in the frame's address.
(async () => {
  const road = new URLSearchParams(location.search).get('road');
  const text = '{"cmd":"plugin:window|title","callback":1,"error":2,"payload":{"text":"' +
    'x'.repeat(window.KEYLESS_MIB << 20) + '"}}';
  text.charCodeAt(text.length >> 1);  // the text is made whole here, before the figure starts
  await report('frame-ready', {});
  while (!(await fetch('/go')).ok) await new Promise((resolve) => setTimeout(resolve, 50));
  let outcome = 'posted';
  if (road === 'message') {
    window.webkit.messageHandlers.ipc.postMessage(text);
  } else {
    const headers = { 'Content-Type': 'application/json', 'Twine-Callback': '1', 'Twine-Error': '2' };
    outcome = await fetch('ipc://localhost/plugin%3Awindow%7Ctitle', { method: 'POST', body: text, headers })
      .then((res) => 'answered ' + res.status, (e) => 'failed: ' + e.name);
  }
  await report('frame-sent', { outcome });
})();
