'use strict';
// The message road's entry point, window.ipc.postMessage, in a real engine: it posts through
// the handler it found at document start, whatever the page does afterwards.
const test = require('node:test');
const assert = require('node:assert/strict');
const { JSDOM } = require('jsdom');
const { renderedShared } = require('./helpers');

function pageWithHandler() {
  const { window } = new JSDOM('<!doctype html><html><body></body></html>', { runScripts: 'outside-only' });
  const posted = [];
  window.testMessageHandler = {
    postMessage(message) {
      assert.equal(this, window.testMessageHandler, 'called on the handler itself');
      posted.push(message);
    },
  };
  window.eval(renderedShared('message_road.js'));
  return { window, posted };
}

test('window.ipc.postMessage hands the text to the engine\'s handler', () => {
  const { window, posted } = pageWithHandler();
  window.eval('window.ipc.postMessage("{\\"cmd\\":\\"x\\"}")');
  assert.deepEqual(posted, ['{"cmd":"x"}']);
});

test('a page that replaces the handler\'s method or window.ipc later still posts to the engine', () => {
  const { window, posted } = pageWithHandler();
  window.eval(`
    window.testMessageHandler.postMessage = () => { throw new Error('hooked'); };
    Reflect.apply = () => { throw new Error('hooked'); };
    try { window.ipc = { postMessage() {} }; } catch (e) {}
    try { window.ipc.postMessage = () => {}; } catch (e) {}
    window.ipc.postMessage('text');
  `);
  assert.deepEqual(posted, ['text']);
  const descriptor = Object.getOwnPropertyDescriptor(window, 'ipc');
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.configurable, false);
  assert.equal(descriptor.enumerable, false);
  assert.equal(Object.isFrozen(window.ipc), true);
});
