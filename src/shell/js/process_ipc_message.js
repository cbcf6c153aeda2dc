(function processIpcMessage(message) {
  // One outgoing message -> its content type and the data to send. Bytes and arrays go as
  // they are; anything else as JSON.
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: message };
  }
  const data = JSON.stringify(message, (_key, value) => {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (value !== null && typeof value === 'object' && typeof value.__TWINE_TO_IPC_KEY__ === 'function') {
      return value.__TWINE_TO_IPC_KEY__();
    }
    return value;
  });
  return { contentType: 'application/json', data };
})
