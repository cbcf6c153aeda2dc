// The page bridge: carries calls from the page to the shell, by the custom protocol while
// it works and by the web view's message channel after that.
;(function () {
  'use strict';
  // Everything the bridge uses is taken here, at document start, before any page script
  // runs. From then on the key only ever sits in objects the page cannot reach: no page
  // global, prototype method, getter or Symbol.hasInstance is consulted on the way.
  const apply = Reflect.apply;
  // uncurry(f)(self, ...args) is f.call(self, ...args) without an argument array per call, and
  // later changes to Function.prototype do not reach the bound function.
  const uncurry = (fn) => apply(Function.prototype.bind, Function.prototype.call, [fn]);
  const getOwnPropertyDescriptor = Reflect.getOwnPropertyDescriptor;
  const getPrototypeOf = Reflect.getPrototypeOf;
  const defineProperty = Reflect.defineProperty;
  const StringOf = String;
  const assign = Object.assign;
  const stringIndexOf = uncurry(String.prototype.indexOf);
  const stringSlice = uncurry(String.prototype.slice);
  // Called without a receiver, as a page calls fetch(): the engine takes the window then.
  const fetchFn = window.fetch;
  const HeadersOf = Headers;
  const headersGet = uncurry(Headers.prototype.get);
  const headersEntries = uncurry(Headers.prototype.entries);
  const headersIteratorNext = uncurry(getPrototypeOf(headersEntries(new Headers())).next);
  const responseHeaders = uncurry(getOwnPropertyDescriptor(Response.prototype, 'headers').get);
  const responseJson = uncurry(Response.prototype.json);
  const responseText = uncurry(Response.prototype.text);
  const responseArrayBuffer = uncurry(Response.prototype.arrayBuffer);
  const then = uncurry(Promise.prototype.then);
  const warn = uncurry(console.warn);
  const consoleOf = console;
  const internals = window.__TWINE_INTERNALS__;
  // Functions of the page internals that do not use their receiver.
  const convertToIpcUrl = internals.convertToIpcUrl;
  const runCallback = internals.runCallback;
  const ipc = window.ipc;
  const ipcPostMessage = uncurry(ipc.postMessage);

  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  // Kept out of sendIpcMessage's body so that its source text never shows the key.
  const invokeKey = __TEMPLATE_invoke_key__;

  const MapOf = Map;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const mapClear = uncurry(Map.prototype.clear);
  const mapSize = uncurry(getOwnPropertyDescriptor(Map.prototype, 'size').get);

  // Set once a protocol call fails; from then on this page uses the message channel only.
  let customProtocolIpcFailed = false;

  // The address of each command this page calls, worked out once; bounded, since the page
  // names the commands.
  const kMaxKnownAddresses = 256;
  const addresses = new MapOf();
  function addressOf(cmd) {
    if (typeof cmd !== 'string') {
      return StringOf(convertToIpcUrl(cmd, 'ipc'));
    }
    let address = mapGet(addresses, cmd);
    if (address === undefined) {
      if (mapSize(addresses) >= kMaxKnownAddresses) mapClear(addresses);
      address = StringOf(convertToIpcUrl(cmd, 'ipc'));
      mapSet(addresses, cmd, address);
    }
    return address;
  }

  // The page's extra headers as a plain record with lower-case names. The record has no
  // prototype, so the engine reads its own properties only when it sends it.
  function headerRecord(init) {
    const record = { __proto__: null };
    if (init === undefined || init === null) {
      return record;
    }
    const iterator = headersEntries(new HeadersOf(init));
    for (;;) {
      const step = headersIteratorNext(iterator);
      if (step.done) return record;
      defineProperty(record, step.value[0], { value: step.value[1], writable: true, enumerable: true, configurable: true });
    }
  }

  function readAnswer(response, callback, error, done, failed) {
    const headers = responseHeaders(response);
    const id = headersGet(headers, 'Twine-Response') === 'ok' ? callback : error;
    const contentType = StringOf(headersGet(headers, 'Content-Type') || '');
    const comma = stringIndexOf(contentType, ',');
    let read;
    switch (comma < 0 ? contentType : stringSlice(contentType, 0, comma)) {
      case 'application/json':
        read = responseJson;
        break;
      case 'text/plain':
        read = responseText;
        break;
      default:
        read = responseArrayBuffer;
    }
    then(read(response), (value) => done(id, value), failed);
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
      const url = addressOf(cmd);
      const headers = headerRecord(options === undefined || options === null ? undefined : options.headers);
      headers['content-type'] = processed.contentType;
      headers['twine-callback'] = StringOf(callback);
      headers['twine-error'] = StringOf(error);
      headers['twine-invoke-key'] = invokeKey;
      const fallBack = (failure) => {
        warn(consoleOf, 'IPC custom protocol failed, falling back to the message channel', failure);
        customProtocolIpcFailed = true;
        sendIpcMessage(message);
      };
      // Outside the fallback: a throwing callback must not resend the call.
      const done = (id, value) => {
        runCallback(id, value);
      };
      then(
        fetchFn(url, { __proto__: null, method: 'POST', body: processed.data, headers }),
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
    ipcPostMessage(ipc, processed.data);
  }

  defineProperty(internals, 'postMessage', { value: sendIpcMessage });
})();
