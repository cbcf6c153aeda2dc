// The message road's entry point, window.ipc.postMessage, over the engine's own handler. The
// handler and its method are taken at document start, so that a page replacing either later
// never sees what the bridge posts.
;(function () {
  'use strict';
  const apply = Reflect.apply;
  const handler = __RAW_message_handler__;
  const post = handler.postMessage;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        apply(post, handler, [message]);
      },
    }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
