// The front end with a cross-origin frame that sends, without the key, the cases the test
// named (window.__E2E_CASES__), one at a time. After each the front end makes a call of its
// own, which must still be answered. An answer to anything the frame sent would run one of
// the callbacks the frame was given.
const internals = window.__TWINE_INTERNALS__;
let answered = false;
const ids = [0, 1].map(() => internals.transformCallback(() => { answered = true; }));
const frame = document.createElement('iframe');

window.addEventListener('message', async (event) => {
  if (event.source !== frame.contentWindow) return;
  const own = await settle(internals.invoke('plugin:window|title'), 120000);
  await report('front-' + event.data, { own, answered });
  frame.contentWindow.postMessage('next', '*');
});

frame.src = 'http://127.0.0.2:' + location.port + '/frame?ids=' + ids.join(',') + '&cases=' +
  window.__E2E_CASES__.join(',');
document.body.appendChild(frame);
