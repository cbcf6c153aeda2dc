// The shell's page start-up script: the page-internals object, then the bridge, which
// needs it.
;(function () {
  'use strict';
  // Taken at document start, before any page script runs: what the page later does to its
  // globals and the built-in prototypes does not reach the callbacks or the calls.
  const apply = Reflect.apply;
  // uncurry(f)(self, ...args) is f.call(self, ...args) without an argument array per call, and
  // later changes to Function.prototype do not reach the bound function.
  const uncurry = (fn) => apply(Function.prototype.bind, Function.prototype.call, [fn]);
  const defineProperty = Object.defineProperty;
  const defineProperties = Object.defineProperties;
  const freeze = Object.freeze;
  const objectValues = Object.values;
  const MapOf = Map;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapHas = uncurry(Map.prototype.has);
  const mapDelete = uncurry(Map.prototype.delete);
  const Uint32ArrayOf = Uint32Array;
  const PromiseOf = Promise;
  const cryptoOf = window.crypto;
  const getRandomValues = cryptoOf.getRandomValues;
  const encodeUriComponent = encodeURIComponent;
  const StringOf = String;
  const charCodeAt = uncurry(String.prototype.charCodeAt);
  const toWellFormed = typeof String.prototype.toWellFormed === 'function' ? uncurry(String.prototype.toWellFormed) : null;
  const consoleOf = console;
  const warn = uncurry(console.warn);

  const osName = __TEMPLATE_os_name__;
  const listenersFunctionId = __TEMPLATE_listeners_function_id__;
  const listenersObjectId = __TEMPLATE_listeners_object_id__;
  const pattern = __TEMPLATE_bridge_pattern__;

  // id -> { callback, once }
  const callbacks = new MapOf();

  // Ids count up from a random start, drawn once: distinct within the page and unlikely to
  // meet the id of an answer meant for an earlier load of it, without a random draw per call.
  // The start has 30 bits, so ids stay small integers, which the engine keeps and prints fastest.
  let nextId = apply(getRandomValues, cryptoOf, [new Uint32ArrayOf(1)])[0] >>> 2;

  function transformCallback(callback, once = false) {
    let id;
    do {
      id = nextId++;
    } while (mapHas(callbacks, id));
    mapSet(callbacks, id, { __proto__: null, callback, once });
    return id;
  }

  function unregisterCallback(id) {
    mapDelete(callbacks, id);
  }

  function runCallback(id, value) {
    const entry = mapGet(callbacks, id);
    if (!entry) {
      warn(consoleOf, `[twine] no callback with id ${id}; the page may have been reloaded`);
      return;
    }
    if (entry.once) {
      mapDelete(callbacks, id);
    }
    if (typeof entry.callback === 'function') {
      entry.callback(value);
    }
  }

  function invoke(cmd, args = {}, options) {
    return new PromiseOf((resolve, reject) => {
      const callback = transformCallback((value) => {
        unregisterCallback(error);
        resolve(value);
      }, true);
      const error = transformCallback((value) => {
        unregisterCallback(callback);
        reject(value);
      }, true);
      try {
        internals.postMessage({ __proto__: null, cmd, callback, error, payload: args, options });
      } catch (failure) {
        unregisterCallback(callback);
        unregisterCallback(error);
        reject(failure);
      }
    });
  }

  // encodeURIComponent throws on half a surrogate pair; the shell reads such a half as
  // U+FFFD on both roads, so the address carries U+FFFD in its place.
  function wellFormed(text) {
    if (toWellFormed) {
      return toWellFormed(text);
    }
    let out = '';
    for (let i = 0; i < text.length; i++) {
      const c = charCodeAt(text, i);
      const next = i + 1 < text.length ? charCodeAt(text, i + 1) : 0;
      if (c >= 0xd800 && c <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
        out += text[i] + text[i + 1];
        i++;
      } else {
        out += c >= 0xd800 && c <= 0xdfff ? '\ufffd' : text[i];
      }
    }
    return out;
  }

  function convertToIpcUrl(cmd, protocol) {
    const path = encodeUriComponent(wellFormed(StringOf(cmd)));
    // The Windows engine serves custom schemes only in this http form.
    return osName === 'windows' ? `http://${protocol}.localhost/${path}` : `${protocol}://localhost/${path}`;
  }

  // The shell delivers an event { event, id, payload } to every listener of its name.
  function deliverEvent(eventData) {
    const listeners = (window[listenersObjectId] || {})[eventData && eventData.event];
    if (!listeners) {
      return;
    }
    const entries = objectValues(listeners);
    for (let i = 0; i < entries.length; i++) {
      const entry = entries[i];
      if (entry && entry.handlerId !== undefined) {
        runCallback(entry.handlerId, eventData);
      }
    }
  }

  const fixed = (value) => ({ value, enumerable: true });
  const internals = defineProperties(
    {},
    {
      invoke: fixed(invoke),
      transformCallback: fixed(transformCallback),
      unregisterCallback: fixed(unregisterCallback),
      runCallback: fixed(runCallback),
      convertToIpcUrl: fixed(convertToIpcUrl),
      pattern: fixed(freeze(pattern)),
      // Each command group's page script adds its entry here.
      plugins: fixed({}),
    },
  );
  defineProperty(window, '__TWINE_INTERNALS__', { value: internals, enumerable: true });
  defineProperty(window, listenersFunctionId, { value: deliverEvent });
})();
__RAW_ipc_script__
