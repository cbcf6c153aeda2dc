(event, eventId) =>
  (() => {
    const listeners = (window[__TEMPLATE_listeners_object_id__] || {})[event];
    if (listeners && listeners[eventId]) {
      window.__TWINE_INTERNALS__.unregisterCallback(listeners[eventId].handlerId);
    }
  })()
