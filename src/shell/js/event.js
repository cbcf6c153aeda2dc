// The event group's page side: removing a listener's callback when the page unlistens.
;(function () {
  Object.defineProperty(window, '__TWINE_EVENT_INTERNALS__', {
    value: Object.freeze({ unregisterListener: __RAW_unregister_listener_function__ }),
  });
})();
