// The shell's page start-up script: the page-internals object, then the bridge, which
// needs it.
;(function () {
  'use strict';
  // Taken at document start, before any page script runs: what the page later does to its
  // globals and the built-in prototypes does not reach the callbacks or the calls.
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const defineProperties = Object.defineProperties;
  const freeze = Object.freeze;
  const objectValues = Object.values;
  const MapOf = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapHas = Map.prototype.has;
  const mapDelete = Map.prototype.delete;
  const Uint32ArrayOf = Uint32Array;
  const PromiseOf = Promise;
  const cryptoOf = window.crypto;
  const getRandomValues = cryptoOf.getRandomValues;
  const encodeUriComponent = encodeURIComponent;
  const StringOf = String;
  const charCodeAt = String.prototype.charCodeAt;
  const consoleOf = console;
  const warn = console.warn;

  const osName = __TEMPLATE_os_name__;
  const listenersFunctionId = __TEMPLATE_listeners_function_id__;
  const listenersObjectId = __TEMPLATE_listeners_object_id__;
  const pattern = __TEMPLATE_bridge_pattern__;

  // id -> { callback, once }
  const callbacks = new MapOf();

  // Ids count up from a random start, drawn once: distinct within the page and unlikely to
  // meet the id of an answer meant for an earlier load of it, without a random draw per call.
  let nextId = apply(getRandomValues, cryptoOf, [new Uint32ArrayOf(1)])[0];

  function transformCallback(callback, once = false) {
    let id;
    do {
      id = nextId++;
    } while (apply(mapHas, callbacks, [id]));
    apply(mapSet, callbacks, [id, { __proto__: null, callback, once }]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  function runCallback(id, value) {
    const entry = apply(mapGet, callbacks, [id]);
    if (!entry) {
      apply(warn, consoleOf, [`[twine] no callback with id ${id}; the page may have been reloaded`]);
      return;
    }
    if (entry.once) {
      apply(mapDelete, callbacks, [id]);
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
    let out = '';
    for (let i = 0; i < text.length; i++) {
      const c = apply(charCodeAt, text, [i]);
      const next = i + 1 < text.length ? apply(charCodeAt, text, [i + 1]) : 0;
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
