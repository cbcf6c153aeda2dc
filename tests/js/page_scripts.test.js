'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { facts, makePage, settle } = require('./helpers');

test('the path entry holds this system\'s separator and delimiter, and cannot be replaced', () => {
  for (const [os, sep, delimiter] of [
    ['linux', '/', ':'],
    ['windows', '\\', ';'],
  ]) {
    const { window, internals } = makePage({ os });
    assert.deepEqual({ ...internals.plugins.path }, { sep, delimiter });
    window.eval('window.__TWINE_INTERNALS__.plugins.path = { sep: "x" }');
    assert.equal(internals.plugins.path.sep, sep);
    assert.equal(Object.getOwnPropertyDescriptor(internals.plugins, 'path').writable, false);
  }
});

test('the page-internals object carries the bridge pattern; the freeze script runs only when asked', () => {
  const plain = makePage();
  assert.deepEqual({ ...plain.internals.pattern }, { pattern: 'brownfield' });
  assert.equal(plain.window.eval('Object.isFrozen(Object.prototype)'), false);

  const frozen = makePage({ script: 'page_frozen.js' });
  assert.equal(frozen.window.eval('Object.isFrozen(Object.prototype)'), true);
  frozen.internals.invoke('plugin:demo|still_works');
  assert.equal(frozen.fetches.length, 1);
});

test('callbacks: once-callbacks run once, others until unregistered, unknown ids only warn', () => {
  const { internals, warnings } = makePage();
  const seen = [];
  const once = internals.transformCallback((v) => seen.push(['once', v]), true);
  const many = internals.transformCallback((v) => seen.push(['many', v]));
  assert.equal(typeof once, 'number');
  assert.notEqual(once, many);
  internals.runCallback(once, 1);
  internals.runCallback(once, 2);
  internals.runCallback(many, 3);
  internals.runCallback(many, 4);
  internals.unregisterCallback(many);
  internals.runCallback(many, 5);
  assert.deepEqual(seen, [['once', 1], ['many', 3], ['many', 4]]);
  assert.equal(warnings.length, 2);
});

test('callback ids: distinct numbers that the shell reads back exactly', () => {
  const { internals } = makePage();
  const ids = Array.from({ length: 1000 }, () => internals.transformCallback(() => {}, true));
  assert.equal(new Set(ids).size, ids.length);
  for (const id of ids) assert.ok(Number.isSafeInteger(id) && id >= 0, String(id));
  // Taken ids are skipped, released ones are not handed out again at once.
  internals.unregisterCallback(ids[0]);
  assert.ok(!ids.includes(internals.transformCallback(() => {})));
});

test('events: the shell\'s delivery function reaches listeners, unregisterListener removes one', () => {
  const { window, internals } = makePage();
  const seen = [];
  const handlerId = internals.transformCallback((e) => seen.push(e.payload));
  const deliver = window[facts.listenersFunctionId];
  const { unregisterListener } = window.__TWINE_EVENT_INTERNALS__;

  // Without a listener object, or without the event or entry, both do nothing.
  deliver({ event: 'ready', payload: 0 });
  unregisterListener('ready', 1);
  window[facts.listenersObjectId] = { ready: { 1: { handlerId } } };
  unregisterListener('other', 1);
  unregisterListener('ready', 2);

  deliver({ event: 'ready', id: 1, payload: 'first' });
  unregisterListener('ready', 1);
  deliver({ event: 'ready', id: 1, payload: 'second' });
  assert.deepEqual(seen, ['first']);
  assert.equal(Object.getOwnPropertyDescriptor(window, '__TWINE_EVENT_INTERNALS__').writable, false);
});

// Each case: markup, the clicked element (#t), and the command expected, or none.
const DRAG = 'data-twine-drag-region';
const dragCases = [
  ['attribute on the clicked element', `<div id="t" ${DRAG}></div>`, 'start_dragging'],
  ['"true" on the clicked element', `<div id="t" ${DRAG}="true"></div>`, 'start_dragging'],
  ['empty value on an ancestor only', `<div ${DRAG}><span id="t">x</span></div>`, null],
  ['"true" on an ancestor only', `<div ${DRAG}="true"><span id="t">x</span></div>`, null],
  ['"deep" on an ancestor', `<div ${DRAG}="deep"><p><span id="t">x</span></p></div>`, 'start_dragging'],
  ['"false" between the click and a deep region', `<div ${DRAG}="deep"><div ${DRAG}="false"><span id="t">x</span></div></div>`, null],
  ['"deep" inside a "false" region', `<div ${DRAG}="false"><div ${DRAG}="deep"><span id="t">x</span></div></div>`, 'start_dragging'],
  ['no region at all', '<div><span id="t">x</span></div>', null],
  ['other value is passed over', `<div ${DRAG}="deep"><div ${DRAG}="maybe"><span id="t">x</span></div></div>`, 'start_dragging'],
  ['clickable with its own attribute', `<div ${DRAG}="deep"><button id="t" ${DRAG}>b</button></div>`, 'start_dragging'],
  ['tab index -1 is not clickable', `<div ${DRAG}="deep"><div id="t" tabindex="-1">x</div></div>`, 'start_dragging'],
  ['role outside the list', `<div ${DRAG}="deep"><div id="t" role="heading">x</div></div>`, 'start_dragging'],
  ['an SVG element is skipped', `<div ${DRAG}="deep"><svg><rect id="t"></rect></svg></div>`, 'start_dragging'],
  ['an SVG element directly in a shallow region', `<div ${DRAG}><svg><rect id="t"></rect></svg></div>`, null],
  ...['a href="#"', 'button', 'input', 'select', 'textarea', 'label', 'summary'].map((tag) => [
    `<${tag.split(' ')[0]}> ends the walk`,
    `<div ${DRAG}="deep"><${tag} id="t"></${tag.split(' ')[0]}></div>`,
    null,
  ]),
  ['a clickable ancestor ends the walk', `<div ${DRAG}="deep"><a href="#"><span id="t">x</span></a></div>`, null],
  ['content-editable', `<div ${DRAG}="deep"><div contenteditable id="t">x</div></div>`, null],
  ['inside content-editable', `<div ${DRAG}="deep"><div contenteditable><b id="t">x</b></div></div>`, null],
  ['tab index 0', `<div ${DRAG}="deep"><div tabindex="0" id="t">x</div></div>`, null],
  ...['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'].map((role) => [
    `role ${role}`,
    `<div ${DRAG}="deep"><div role="${role}" id="t">x</div></div>`,
    null,
  ]),
];

test('drag regions: a left press sends start_dragging only inside a region', async (t) => {
  for (const [name, markup, expected] of dragCases) {
    await t.test(name, async () => {
      const page = makePage({ body: markup });
      const { window } = page;
      const target = window.document.getElementById('t');
      let reachedPage = false;
      target.addEventListener('mousedown', () => (reachedPage = true));
      const event = new window.MouseEvent('mousedown', { bubbles: true, cancelable: true, composed: true, button: 0, detail: 1 });
      target.dispatchEvent(event);
      await settle();
      assert.deepEqual(page.commands(), expected ? [`plugin:window|${expected}`] : []);
      assert.equal(event.defaultPrevented, expected !== null);
      assert.equal(reachedPage, expected === null, 'a claimed press goes no further');
    });
  }
});

test('drag regions: the composed path leads out of a shadow root', async () => {
  const page = makePage({ body: `<div id="host" ${DRAG}="deep"></div>` });
  const { window } = page;
  const root = window.document.getElementById('host').attachShadow({ mode: 'open' });
  root.innerHTML = '<span id="inner">x</span>';
  root.getElementById('inner').dispatchEvent(
    new window.MouseEvent('mousedown', { bubbles: true, cancelable: true, composed: true, button: 0, detail: 1 }),
  );
  await settle();
  assert.deepEqual(page.commands(), ['plugin:window|start_dragging']);
});

test('drag regions: double click toggles maximise on press; other buttons and mouse-up do nothing', async (t) => {
  const cases = [
    ['double click', 'mousedown', 0, 2, ['plugin:window|internal_toggle_maximize']],
    ['right button', 'mousedown', 2, 1, []],
    ['middle button', 'mousedown', 1, 1, []],
    ['mouse-up of a double click', 'mouseup', 0, 2, []],
  ];
  for (const [name, type, button, detail, expected] of cases) {
    await t.test(name, async () => {
      const page = makePage({ body: `<div id="t" ${DRAG}></div>` });
      const { window } = page;
      window.document
        .getElementById('t')
        .dispatchEvent(new window.MouseEvent(type, { bubbles: true, cancelable: true, button, detail }));
      await settle();
      assert.deepEqual(page.commands(), expected);
    });
  }
});

test('drag regions: a refused window command is reported on the console, not left unhandled', async () => {
  const page = makePage({
    body: `<div id="t" ${DRAG}></div>`,
    answer: () => ({
      headers: { 'Twine-Response': 'error', 'Content-Type': 'application/json' },
      body: '"Command plugin:window|start_dragging not allowed by ACL"',
    }),
  });
  const { window } = page;
  window.document.getElementById('t').dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1 }));
  await settle();
  assert.deepEqual(page.errors, [['plugin:window|start_dragging', 'Command plugin:window|start_dragging not allowed by ACL']]);
});
