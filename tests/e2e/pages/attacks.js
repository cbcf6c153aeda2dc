// A hostile front-end script: after the bridge is in place it replaces the built-ins the bridge
// could use, each with a spy that looks for the call key in everything it is handed, then
// makes calls of every kind. Shared by the web-view test and the node test.
//   keyAttacks(internals, { knownKey }) -> { leaks, hooked, results }
// `leaks` names each spy that saw something key-like; `hooked` proves each spy is live.
async function keyAttacks(internals, { knownKey } = {}) {
  const real = {
    apply: Reflect.apply,
    ownKeys: Reflect.ownKeys,
    getOwnPropertyDescriptor: Reflect.getOwnPropertyDescriptor,
    getPrototypeOf: Reflect.getPrototypeOf,
    stringify: JSON.stringify,
    Map: window.Map,
    Headers: window.Headers,
    headersGet: Headers.prototype.get,
    headersEntries: Headers.prototype.entries,
    fetch: window.fetch,
    isArray: Array.isArray,
  };
  const call = (fn, self, args) => real.apply(fn, self, args);
  const leaks = [];
  const hooked = {};
  let inSpy = false;
  const keyLike = (text) =>
    /__TWINE_INVOKE_KEY__|twine-invoke-key/i.test(text) || (knownKey !== undefined && text.includes(knownKey));

  // Does anything reachable from `value` (a few levels deep) look like the key?
  function holdsKey(value, depth, seen) {
    if (typeof value === 'string') return keyLike(value);
    if (value === null || (typeof value !== 'object' && typeof value !== 'function') || depth > 4) return false;
    if (seen.has(value)) return false;
    seen.add(value);
    try {
      if (value instanceof real.Headers) {
        for (const pair of call(real.headersEntries, value, [])) {
          if (keyLike(pair[0]) || keyLike(pair[1])) return true;
        }
      }
    } catch {}
    if (typeof Node !== 'undefined' && value instanceof Node) return false;
    if (value === window || value === globalThis) return false;
    let keys = [];
    try {
      keys = real.ownKeys(value);
    } catch {
      return false;
    }
    for (const key of keys) {
      if (typeof key === 'string' && keyLike(key)) return true;
      let d;
      try {
        d = real.getOwnPropertyDescriptor(value, key);
      } catch {
        continue;
      }
      if (d && 'value' in d && holdsKey(d.value, depth + 1, seen)) return true;
    }
    return false;
  }

  function spy(name, self, args) {
    if (inSpy) return;
    inSpy = true;
    try {
      hooked[name] = (hooked[name] || 0) + 1;
      const seen = new Set();
      if (holdsKey(self, 0, seen) || holdsKey(args, 0, seen)) leaks.push(name);
    } finally {
      inSpy = false;
    }
  }

  function hookMethod(owner, key, name) {
    const original = owner[key];
    Object.defineProperty(owner, key, {
      configurable: true,
      writable: true,
      value: function (...args) {
        spy(name, this, args);
        return call(original, this, args);
      },
    });
  }

  // The four from the report.
  const realFetch = window.fetch;
  window.fetch = function (...args) {
    spy('fetch', this, args);
    return call(realFetch, this, args);
  };
  hookMethod(Headers.prototype, 'set', 'Headers.prototype.set');
  hookMethod(JSON, 'stringify', 'JSON.stringify');
  const RealMap = window.Map;
  const hasInstance = (name) =>
    function (value) {
      spy(name, this, [value]);
      return value !== null && typeof value === 'object' && real.getPrototypeOf(value) === RealMap.prototype;
    };
  window.Map = class extends RealMap {
    static [Symbol.hasInstance](value) {
      return hasInstance('Map[Symbol.hasInstance]').call(this, value);
    }
  };
  Object.defineProperty(RealMap, Symbol.hasInstance, { configurable: true, value: hasInstance('real Map[Symbol.hasInstance]') });

  // And what else a call could touch.
  hookMethod(Headers.prototype, 'append', 'Headers.prototype.append');
  hookMethod(Headers.prototype, 'get', 'Headers.prototype.get');
  hookMethod(Headers.prototype, 'entries', 'Headers.prototype.entries');
  hookMethod(Headers.prototype, Symbol.iterator, 'Headers.prototype[Symbol.iterator]');
  hookMethod(Array.prototype, Symbol.iterator, 'Array.prototype[Symbol.iterator]');
  hookMethod(Promise.prototype, 'then', 'Promise.prototype.then');
  hookMethod(Function.prototype, 'call', 'Function.prototype.call');
  hookMethod(Function.prototype, 'apply', 'Function.prototype.apply');
  hookMethod(Reflect, 'apply', 'Reflect.apply');
  hookMethod(Object, 'assign', 'Object.assign');
  hookMethod(String.prototype, 'split', 'String.prototype.split');
  hookMethod(Array, 'from', 'Array.from');
  hookMethod(Object, 'fromEntries', 'Object.fromEntries');
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc) {
    const handler = window.webkit.messageHandlers.ipc;
    const owner = handler.hasOwnProperty('postMessage') ? handler : real.getPrototypeOf(handler);
    hookMethod(owner, 'postMessage', 'messageHandlers.ipc.postMessage');
  }
  for (const key of ['toJSON', 'then', 'headers', 'signal', 'cache', 'mode', 'credentials', 'duplex', 'window']) {
    Object.defineProperty(Object.prototype, key, {
      configurable: true,
      get() {
        spy('Object.prototype.' + key, this, []);
        return undefined;
      },
    });
  }

  // Each spy must be live: exercise them once by hand, outside any call.
  new Headers().set('a', 'b');
  JSON.stringify({});
  void ({} instanceof Map);

  const calls = [
    ['plugin:window|title', {}],
    ['plugin:window|title', { m: new RealMap([['k', 1]]), bytes: new Uint8Array([1, 2]), buffer: new ArrayBuffer(2) }],
    ['plugin:window|title', { ch: { __TWINE_TO_IPC_KEY__: () => 'ch:1' } }, { headers: { 'X-Extra': 'yes' } }],
    ['plugin:window|title', new Uint8Array([1, 2, 3])],
    ['greet', [1, 2]],
  ];
  const results = [];
  for (const [cmd, args, options] of calls) {
    const result = await new Promise((resolve) => {
      internals.invoke(cmd, args, options).then(
        (value) => resolve({ ok: true, value }),
        (error) => resolve({ ok: false, error }),
      );
      setTimeout(() => resolve({ timeout: true }), 10000);
    });
    results.push(result);
  }

  // Put things back, so that what runs after (the test's own reporting) works plainly.
  for (const key of ['toJSON', 'then', 'headers', 'signal', 'cache', 'mode', 'credentials', 'duplex', 'window']) {
    delete Object.prototype[key];
  }
  return { leaks: [...new Set(leaks)], hooked, results };
}
if (typeof module !== 'undefined') module.exports = { keyAttacks };
