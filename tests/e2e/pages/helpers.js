// Shared by the e2e pages: post a named report back to the test's front end.
function report(name, value) {
  return fetch('/report/' + name, { method: 'POST', body: JSON.stringify(value) });
}
function settle(promise, ms) {
  return Promise.race([
    promise.then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: e })),
    new Promise((resolve) => setTimeout(() => resolve({ timeout: true }), ms || 5000)),
  ]);
}
// The key must live in no page global: no string global looks like a 20-character Z85 key.
function keyLikeGlobals() {
  const z85 = /^[0-9a-zA-Z.\-:+=^!\/*?&<>()\[\]{}@%$#]{20}$/;
  const found = [];
  const seen = new Set();
  function scan(obj, path, depth) {
    if (!obj || seen.has(obj) || depth > 2) return;
    seen.add(obj);
    for (const name of Object.getOwnPropertyNames(obj)) {
      let v;
      try { v = obj[name]; } catch (e) { continue; }
      if (typeof v === 'string' && z85.test(v)) found.push(path + '.' + name);
      else if (v && typeof v === 'object' && name.startsWith('__')) scan(v, path + '.' + name, depth + 1);
    }
  }
  scan(window, 'window', 0);
  return found;
}
