// Calls the variant's "overflow" command by the message road, once the engine is running.
const internals = window.__TWINE_INTERNALS__;
const realFetch = window.fetch;
window.fetch = (url, init) =>
  String(url).startsWith('ipc:') ? Promise.reject(new TypeError('blocked by the test')) : realFetch(url, init);
report('calling', true).then(() => internals.invoke('overflow'));
