// The path group's constants for this system.
;(function () {
  Object.defineProperty(window.__TWINE_INTERNALS__.plugins, 'path', {
    value: Object.freeze({ sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ }),
    enumerable: true,
  });
})();
