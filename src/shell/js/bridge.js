// The page bridge: carries calls from the page to the shell, by the custom protocol while
// it works and by the web view's message channel after that.
;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  // Kept out of sendIpcMessage's body so that its source text never shows the key.
  const invokeKey = __TEMPLATE_invoke_key__;

  // Set once a protocol call fails; from then on this page uses the message channel only.
  let customProtocolIpcFailed = false;

  function readAnswer(response, callback, error) {
    const id = response.headers.get('Twine-Response') === 'ok' ? callback : error;
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    let body;
    switch (contentType) {
      case 'application/json':
        body = response.json();
        break;
      case 'text/plain':
        body = response.text();
        break;
      default:
        body = response.arrayBuffer();
    }
    return body.then((value) => [id, value]);
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    const canUseProtocol = osName !== 'android' || cmd === fetchChannelDataCommand;

    if (!customProtocolIpcFailed && canUseProtocol) {
      const { contentType, data } = processIpcMessage(payload);
      const headers = new Headers((options && options.headers) || {});
      headers.set('Content-Type', contentType);
      headers.set('Twine-Callback', callback);
      headers.set('Twine-Error', error);
      headers.set('Twine-Invoke-Key', invokeKey);
      fetch(window.__TWINE_INTERNALS__.convertToIpcUrl(cmd, 'ipc'), { method: 'POST', body: data, headers })
        .then((response) => readAnswer(response, callback, error))
        .then(
          ([id, value]) => {
            // Outside the fallback below: a throwing callback must not resend the call.
            window.__TWINE_INTERNALS__.runCallback(id, value);
          },
          (failure) => {
            console.warn('IPC custom protocol failed, falling back to the message channel', failure);
            customProtocolIpcFailed = true;
            sendIpcMessage(message);
          },
        );
      return;
    }

    const { data } = processIpcMessage({
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
      __TWINE_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  Object.defineProperty(window.__TWINE_INTERNALS__, 'postMessage', { value: sendIpcMessage });
})();
