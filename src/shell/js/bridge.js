// The page bridge: carries calls from the page to the shell, by the custom protocol while
// it works and by the web view's message channel after that.
;(function () {
  'use strict';
  // Everything the bridge uses is taken here, at document start, before any page script
  // runs. From then on the key only ever sits in objects the page cannot reach: no page
  // global, prototype method, getter or Symbol.hasInstance is consulted on the way.
  const apply = Reflect.apply;
  const getOwnPropertyDescriptor = Reflect.getOwnPropertyDescriptor;
  const getPrototypeOf = Reflect.getPrototypeOf;
  const defineProperty = Reflect.defineProperty;
  const StringOf = String;
  const assign = Object.assign;
  const stringIndexOf = String.prototype.indexOf;
  const stringSlice = String.prototype.slice;
  const fetchFn = window.fetch;
  const HeadersOf = Headers;
  const headersGet = Headers.prototype.get;
  const headersEntries = Headers.prototype.entries;
  const headersIteratorNext = getPrototypeOf(apply(headersEntries, new Headers(), [])).next;
  const responseHeaders = getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const responseJson = Response.prototype.json;
  const responseText = Response.prototype.text;
  const responseArrayBuffer = Response.prototype.arrayBuffer;
  const promiseThen = Promise.prototype.then;
  const warn = console.warn;
  const consoleOf = console;
  const internals = window.__TWINE_INTERNALS__;
  const convertToIpcUrl = internals.convertToIpcUrl;
  const runCallback = internals.runCallback;
  const ipc = window.ipc;
  const ipcPostMessage = ipc.postMessage;

  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  // Kept out of sendIpcMessage's body so that its source text never shows the key.
  const invokeKey = __TEMPLATE_invoke_key__;

  // Set once a protocol call fails; from then on this page uses the message channel only.
  let customProtocolIpcFailed = false;

  const then = (promise, onResult, onFailure) => apply(promiseThen, promise, [onResult, onFailure]);

  // The page's extra headers as a plain record with lower-case names. The record has no
  // prototype, so the engine reads its own properties only when it sends it.
  function headerRecord(init) {
    const record = { __proto__: null };
    if (init === undefined || init === null) {
      return record;
    }
    const iterator = apply(headersEntries, new HeadersOf(init), []);
    for (;;) {
      const step = apply(headersIteratorNext, iterator, []);
      if (step.done) return record;
      defineProperty(record, step.value[0], { value: step.value[1], writable: true, enumerable: true, configurable: true });
    }
  }

  function readAnswer(response, callback, error, done, failed) {
    const headers = apply(responseHeaders, response, []);
    const id = apply(headersGet, headers, ['Twine-Response']) === 'ok' ? callback : error;
    const contentType = StringOf(apply(headersGet, headers, ['Content-Type']) || '');
    const comma = apply(stringIndexOf, contentType, [',']);
    let read;
    switch (comma < 0 ? contentType : apply(stringSlice, contentType, [0, comma])) {
      case 'application/json':
        read = responseJson;
        break;
      case 'text/plain':
        read = responseText;
        break;
      default:
        read = responseArrayBuffer;
    }
    then(apply(read, response, []), (value) => done(id, value), failed);
  }

  function sendIpcMessage(message) {
    const cmd = message.cmd;
    const callback = message.callback;
    const error = message.error;
    const payload = message.payload;
    const options = message.options;
    const canUseProtocol = osName !== 'android' || cmd === fetchChannelDataCommand;

    if (!customProtocolIpcFailed && canUseProtocol) {
      // Every page value is read and turned into text before the key joins it.
      const processed = processIpcMessage(payload);
      const url = StringOf(apply(convertToIpcUrl, internals, [cmd, 'ipc']));
      const headers = headerRecord(options === undefined || options === null ? undefined : options.headers);
      headers['content-type'] = processed.contentType;
      headers['twine-callback'] = StringOf(callback);
      headers['twine-error'] = StringOf(error);
      headers['twine-invoke-key'] = invokeKey;
      const fallBack = (failure) => {
        apply(warn, consoleOf, ['IPC custom protocol failed, falling back to the message channel', failure]);
        customProtocolIpcFailed = true;
        sendIpcMessage(message);
      };
      // Outside the fallback: a throwing callback must not resend the call.
      const done = (id, value) => {
        apply(runCallback, internals, [id, value]);
      };
      then(
        apply(fetchFn, window, [url, { __proto__: null, method: 'POST', body: processed.data, headers }]),
        (response) => {
          try {
            readAnswer(response, callback, error, done, fallBack);
          } catch (failure) {
            fallBack(failure);
          }
        },
        fallBack,
      );
      return;
    }

    // The options as the page gave them (own enumerable properties, read before the key
    // joins), plus the road's mark.
    const sentOptions = assign({ __proto__: null }, options);
    sentOptions.customProtocolIpcBlocked = customProtocolIpcFailed;
    const processed = processIpcMessage({
      __proto__: null,
      cmd,
      callback,
      error,
      options: sentOptions,
      payload,
      __TWINE_INVOKE_KEY__: invokeKey,
    });
    apply(ipcPostMessage, ipc, [processed.data]);
  }

  defineProperty(internals, 'postMessage', { value: sendIpcMessage });
})();
