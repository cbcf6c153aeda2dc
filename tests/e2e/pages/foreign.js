// A page of another origin that the front end sent the web view to: it must find none of the
// shell's script, and get no answer whatever it sends.
(async () => {
  const found = {
    href: location.href,
    internals: typeof window.__TWINE_INTERNALS__,
    ipc: typeof window.ipc,
    events: typeof window.__TWINE_EVENT_INTERNALS__,
    listeners: typeof window.__internal_unstable_listeners_function_id__,
  };
  // What an answer by the message road would reach, then a call by each road with a guess.
  const answers = [];
  window.__TWINE_INTERNALS__ = { runCallback: (id, value) => answers.push([id, value]) };
  let protocol;
  try {
    const res = await fetch('ipc://localhost/plugin%3Awindow%7Ctitle', {
      method: 'POST',
      body: '{}',
      headers: { 'Content-Type': 'application/json', 'Twine-Callback': '1', 'Twine-Error': '2',
                 'Twine-Invoke-Key': 'guessed-by-a-foreign' },
    });
    protocol = res.status;
  } catch (e) {
    protocol = 'failed';
  }
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (handler) {
    handler.postMessage(JSON.stringify({ cmd: 'plugin:window|title', callback: 1, error: 2, payload: {}, options: {},
                                         __TWINE_INVOKE_KEY__: 'guessed-by-a-foreign' }));
  }
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await report('foreign', Object.assign(found, { protocol, handler: !!handler, answers }));
})();
