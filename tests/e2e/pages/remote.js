// A page on another host: everything it calls is remote.
(async () => {
  const internals = window.__TWINE_INTERNALS__;
  await report('remote', {
    href: location.href,
    bare: await settle(internals.invoke('greet')),
    group: await settle(internals.invoke('plugin:window|title')),
  });
})();
