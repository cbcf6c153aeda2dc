// The front-end page of the main scenario: what a page sees, and a call by each road.
(async () => {
  const internals = window.__TWINE_INTERNALS__;
  await report('loaded', {
    href: location.href,
    internals: typeof internals,
    invoke: internals ? typeof internals.invoke : 'none',
    keyLike: keyLikeGlobals(),
  });
  if (!internals) return;
  const first = await settle(internals.invoke('plugin:window|title'));
  await report('protocol', first);
  // Make the custom protocol fail for this page: the bridge falls back to the message road.
  const realFetch = window.fetch;
  window.fetch = (url, init) =>
    String(url).startsWith('ipc:') ? Promise.reject(new TypeError('blocked by the test')) : realFetch(url, init);
  const second = await settle(internals.invoke('plugin:window|title'));
  window.fetch = realFetch;
  await report('message', second);
})();
