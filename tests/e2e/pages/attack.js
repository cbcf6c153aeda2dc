// The front end's own page turned hostile (see attacks.js); reports what its spies saw, and
// how often the page's policy kept a call off the protocol.
const blocked = [];
document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.blockedURI));
(async () => {
  const out = await keyAttacks(window.__TWINE_INTERNALS__);
  out.protocolBlocked = blocked.filter((uri) => uri.startsWith('ipc:')).length;
  await report('attacks', out);
})();
