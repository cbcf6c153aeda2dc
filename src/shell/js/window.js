// Elements marked with data-twine-drag-region move the window: a press of the left button
// starts dragging it, a double click toggles its maximised state.
;(function () {
  const osName = __TEMPLATE_os_name__;
  const DRAG_REGION = 'data-twine-drag-region';
  const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

  function isClickable(element) {
    if (CLICKABLE_TAGS.has(element.tagName) || element.isContentEditable || element.tabIndex !== -1) {
      return true;
    }
    return CLICKABLE_ROLES.has(element.getAttribute('role'));
  }

  // Walks from the clicked element towards the root. The nearest element that decides wins:
  // a clickable element or "false" says no, "deep" says yes, "" or "true" says yes only for
  // the clicked element itself.
  function isInDragRegion(event) {
    const path = event.composedPath();
    const clicked = path[0];
    for (const node of path) {
      if (!(node instanceof HTMLElement)) {
        continue;
      }
      const value = node.getAttribute(DRAG_REGION);
      if (value === null) {
        if (isClickable(node)) {
          return false;
        }
        continue;
      }
      switch (value) {
        case 'false':
          return false;
        case 'deep':
          return true;
        case '':
        case 'true':
          return node === clicked;
        default:
          continue;
      }
    }
    return false;
  }

  function windowCommand(command) {
    const name = 'plugin:window|' + command;
    window.__TWINE_INTERNALS__.invoke(name).catch((error) => console.error(name, error));
  }

  function claim(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  // macOS reports the second press of a double click on mouse-up; elsewhere it is the
  // second mouse-down.
  const doubleClickOnMouseUp = osName === 'macos';

  document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || !isInDragRegion(event)) {
        return;
      }
      if (event.detail === 2) {
        if (!doubleClickOnMouseUp) {
          claim(event);
          windowCommand('internal_toggle_maximize');
        }
        return;
      }
      claim(event);
      windowCommand('start_dragging');
    },
    true,
  );

  if (doubleClickOnMouseUp) {
    document.addEventListener(
      'mouseup',
      (event) => {
        if (event.button === 0 && event.detail === 2 && isInDragRegion(event)) {
          claim(event);
          windowCommand('internal_toggle_maximize');
        }
      },
      true,
    );
  }
})();
