// The shell's page start-up script: the page-internals object, then the bridge, which
// needs it.
;(function () {
  const osName = __TEMPLATE_os_name__;
  const listenersFunctionId = __TEMPLATE_listeners_function_id__;
  const listenersObjectId = __TEMPLATE_listeners_object_id__;
  const pattern = __TEMPLATE_bridge_pattern__;

  // id -> { callback, once }
  const callbacks = new Map();

  function transformCallback(callback, once = false) {
    const ids = new Uint32Array(1);
    let id;
    do {
      id = window.crypto.getRandomValues(ids)[0];
    } while (callbacks.has(id));
    callbacks.set(id, { callback, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) {
      console.warn(`[twine] no callback with id ${id}; the page may have been reloaded`);
      return;
    }
    if (entry.once) {
      callbacks.delete(id);
    }
    if (typeof entry.callback === 'function') {
      entry.callback(value);
    }
  }

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((value) => {
        unregisterCallback(error);
        resolve(value);
      }, true);
      const error = transformCallback((value) => {
        unregisterCallback(callback);
        reject(value);
      }, true);
      try {
        window.__TWINE_INTERNALS__.postMessage({ cmd, callback, error, payload: args, options });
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
      const c = text.charCodeAt(i);
      const next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0;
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
    const path = encodeURIComponent(wellFormed(String(cmd)));
    // The Windows engine serves custom schemes only in this http form.
    return osName === 'windows' ? `http://${protocol}.localhost/${path}` : `${protocol}://localhost/${path}`;
  }

  // The shell delivers an event { event, id, payload } to every listener of its name.
  function deliverEvent(eventData) {
    const listeners = (window[listenersObjectId] || {})[eventData && eventData.event];
    if (!listeners) {
      return;
    }
    for (const entry of Object.values(listeners)) {
      if (entry && entry.handlerId !== undefined) {
        runCallback(entry.handlerId, eventData);
      }
    }
  }

  const fixed = (value) => ({ value, enumerable: true });
  const internals = Object.defineProperties(
    {},
    {
      invoke: fixed(invoke),
      transformCallback: fixed(transformCallback),
      unregisterCallback: fixed(unregisterCallback),
      runCallback: fixed(runCallback),
      convertToIpcUrl: fixed(convertToIpcUrl),
      pattern: fixed(Object.freeze(pattern)),
      // Each command group's page script adds its entry here.
      plugins: fixed({}),
    },
  );
  Object.defineProperty(window, '__TWINE_INTERNALS__', { value: internals, enumerable: true });
  Object.defineProperty(window, listenersFunctionId, { value: deliverEvent });
})();
__RAW_ipc_script__
