(() => {
  'use strict';
  // Taken when the script is evaluated, at document start: nothing the page later puts on its
  // globals or the built-in prototypes is ever called from here.
  const apply = Reflect.apply;
  // uncurry(f)(self, ...args) is f.call(self, ...args) without an argument array per call.
  const uncurry = (fn) => apply(Function.prototype.bind, Function.prototype.call, [fn]);
  const defineProperty = Reflect.defineProperty;
  const getPrototypeOf = Reflect.getPrototypeOf;
  const getOwnPropertyDescriptor = Reflect.getOwnPropertyDescriptor;
  const stringify = JSON.stringify;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const Uint8ArrayOf = Uint8Array;
  const mapSize = uncurry(getOwnPropertyDescriptor(Map.prototype, 'size').get);
  const mapEntries = uncurry(Map.prototype.entries);
  const mapIteratorNext = uncurry(getPrototypeOf(mapEntries(new Map())).next);
  const typedArrayTag = uncurry(getOwnPropertyDescriptor(getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get);
  const typedArrayLength = uncurry(getOwnPropertyDescriptor(getPrototypeOf(Uint8Array.prototype), 'length').get);
  const bufferByteLength = uncurry(getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get);
  const objectPrototype = Object.prototype;
  const arrayPrototype = Array.prototype;

  // A plain object or array holds none of the brands below; only other objects pay for the
  // brand checks, whose failures are thrown (and so dear) exceptions.
  function mayHaveBrand(value) {
    if (value === null || typeof value !== 'object') {
      return false;
    }
    const prototype = getPrototypeOf(value);
    return prototype !== objectPrototype && prototype !== arrayPrototype && prototype !== null;
  }

  // Brand checks instead of instanceof, which asks the constructor's Symbol.hasInstance: the
  // built-in getter throws for anything that is not of its kind.
  const hasBrand = (getter) => (value) => {
    if (!mayHaveBrand(value)) {
      return false;
    }
    try {
      getter(value);
      return true;
    } catch {
      return false;
    }
  };
  const isMap = hasBrand(mapSize);
  const isArrayBuffer = hasBrand(bufferByteLength);
  const isUint8Array = (value) => isView(value) && typedArrayTag(value) === 'Uint8Array';

  // Own data properties only, so no setter of the page's prototypes runs.
  const put = (target, key, value) => defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });

  function entriesObject(map) {
    const out = {};
    const iterator = mapEntries(map);
    for (;;) {
      const step = mapIteratorNext(iterator);
      if (step.done) return out;
      put(out, step.value[0], step.value[1]);
    }
  }

  function byteArray(bytes) {
    const out = [];
    const length = typedArrayLength(bytes);
    for (let i = 0; i < length; i++) put(out, i, bytes[i]);
    return out;
  }

  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') {
      return value;
    }
    if (isMap(value)) {
      return entriesObject(value);
    }
    if (isUint8Array(value)) {
      return byteArray(value);
    }
    if (isArrayBuffer(value)) {
      return byteArray(new Uint8ArrayOf(value));
    }
    if (typeof value.__TWINE_TO_IPC_KEY__ === 'function') {
      return value.__TWINE_TO_IPC_KEY__();
    }
    return value;
  }

  // One outgoing message -> its content type and the data to send. Bytes and arrays go as
  // they are; anything else as JSON.
  return function processIpcMessage(message) {
    if (isArrayBuffer(message) || isView(message) || isArray(message)) {
      return { __proto__: null, contentType: 'application/octet-stream', data: message };
    }
    return { __proto__: null, contentType: 'application/json', data: stringify(message, replacer) };
  };
})()
