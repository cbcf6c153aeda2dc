'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { rendered, renderedShared, facts, makePage, settle } = require('./helpers');

const PLACEHOLDER = /__(TEMPLATE|RAW)_[A-Za-z_]+__/;
const jsonOk = { 'Twine-Response': 'ok', 'Content-Type': 'application/json' };

for (const os of ['linux', 'windows']) {
  test(`${os}: rendered scripts hold no placeholder, the processor once, the key only in its literal`, () => {
    const bridge = rendered('bridge.js', os);
    const page = rendered('page.js', os);
    for (const script of [bridge, page, rendered('page_frozen.js', os)]) {
      assert.doesNotMatch(script, PLACEHOLDER);
    }
    const processor = renderedShared('process_ipc_message.js');
    assert.equal(bridge.split(processor).length, 2);
    const literal = `JSON.parse('"${facts.key}"')`;
    assert.equal(bridge.split(facts.key).length, 2, 'the key appears once');
    assert.ok(bridge.includes(literal), 'inside its JSON.parse literal');
    assert.equal(page.split(facts.key).length, 2);
    assert.ok(bridge.includes(`JSON.parse('"${facts.channelFetchCommand}"')`));
    assert.ok(bridge.includes(`JSON.parse('"${os}"')`));
  });
}

test('postMessage is non-enumerable and non-writable, and its source does not show the key', () => {
  const page = makePage();
  const { window, internals } = page;
  const descriptor = Object.getOwnPropertyDescriptor(internals, 'postMessage');
  assert.equal(descriptor.enumerable, false);
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.configurable, false);
  assert.ok(!Object.keys(internals).includes('postMessage'));
  const original = internals.postMessage;
  window.eval('window.__TWINE_INTERNALS__.postMessage = () => "replaced"');
  assert.equal(internals.postMessage, original);
  assert.ok(!String(original).includes(facts.key));
  // No page global carries the key either.
  for (const name of Object.getOwnPropertyNames(window)) {
    let value;
    try {
      value = window[name];
    } catch {
      continue;
    }
    if (typeof value === 'string') assert.ok(!value.includes(facts.key), name);
  }
  assert.ok(!JSON.stringify(internals).includes(facts.key));
});

test('the custom-protocol road sends headers, body and content type, and answers by the status header', async (t) => {
  const cases = [
    { name: 'json result', reply: { headers: jsonOk, body: '{"r":[1,2]}' }, resolves: { r: [1, 2] } },
    {
      name: 'refusal',
      reply: { headers: { 'Twine-Response': 'error', 'Content-Type': 'application/json' }, body: '"Command x not allowed by ACL"' },
      rejects: 'Command x not allowed by ACL',
    },
    { name: 'text', reply: { headers: { 'Twine-Response': 'ok', 'Content-Type': 'text/plain' }, body: 'hello' }, resolves: 'hello' },
    {
      name: 'content type cut at the first comma',
      reply: { headers: { 'Twine-Response': 'ok', 'Content-Type': 'text/plain, application/json' }, body: '{' },
      resolves: '{',
    },
    { name: 'bytes', reply: { headers: { 'Twine-Response': 'ok', 'Content-Type': 'application/octet-stream' }, body: 'AB' }, bytes: [65, 66] },
    { name: 'no status header is an error', reply: { headers: { 'Content-Type': 'text/plain' }, body: 'gone' }, rejects: 'gone' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = makePage({ answer: () => c.reply });
      const promise = page.internals.invoke('plugin:demo|run', { a: 1, m: 'it\'s' }, { headers: { 'X-Extra': 'yes' } });
      if (c.rejects !== undefined) {
        await assert.rejects(promise, (value) => value === c.rejects);
      } else if (c.bytes) {
        const buffer = await promise;
        assert.deepEqual(Array.from(new Uint8Array(buffer)), c.bytes);
      } else {
        assert.deepEqual(JSON.parse(JSON.stringify(await promise)), c.resolves);
      }
      assert.equal(page.fetches.length, 1);
      const { url, init } = page.fetches[0];
      assert.equal(url, 'ipc://localhost/plugin%3Ademo%7Crun');
      assert.equal(init.method, 'POST');
      assert.equal(init.body, '{"a":1,"m":"it\'s"}');
      assert.equal(init.headers.get('Content-Type'), 'application/json');
      assert.equal(init.headers.get('Twine-Invoke-Key'), facts.key);
      assert.equal(init.headers.get('X-Extra'), 'yes');
      assert.match(init.headers.get('Twine-Callback'), /^\d+$/);
      assert.match(init.headers.get('Twine-Error'), /^\d+$/);
      assert.notEqual(init.headers.get('Twine-Callback'), init.headers.get('Twine-Error'));
      assert.equal(page.posted.length, 0);
    });
  }
});

test('raw bytes travel as octet-stream, unchanged', async () => {
  const page = makePage();
  const bytes = page.window.eval('new Uint8Array([1, 2, 250])');
  await page.internals.invoke('plugin:demo|upload', bytes);
  assert.equal(page.fetches[0].init.body, bytes);
  assert.equal(page.fetches[0].init.headers.get('Content-Type'), 'application/octet-stream');
});

test('the Windows build addresses the protocol in its http form', async () => {
  const page = makePage({ os: 'windows' });
  await page.internals.invoke(facts.channelFetchCommand);
  assert.equal(page.fetches[0].url, 'http://ipc.localhost/plugin%3A__TWINE_CHANNEL__%7Cfetch');
  assert.equal(page.internals.convertToIpcUrl('a b/c', 'ipc'), 'http://ipc.localhost/a%20b%2Fc');
  assert.equal(makePage().internals.convertToIpcUrl('a b/c', 'ipc'), 'ipc://localhost/a%20b%2Fc');
});

test('half a surrogate pair in a command travels as U+FFFD by the protocol and as its JSON escape by message', async () => {
  const cmd = 'plugin:demo|a\uD800b\uDC00c\uD83D\uDE00';
  const shellReads = 'plugin:demo|a\uFFFDb\uFFFDc\uD83D\uDE00';
  for (const os of ['linux', 'windows']) {
    const page = makePage({ os });
    const path = page.internals.convertToIpcUrl(cmd, 'ipc').split('/').pop();
    assert.equal(path, 'plugin%3Ademo%7Ca%EF%BF%BDb%EF%BF%BDc%F0%9F%98%80');
    assert.equal(decodeURIComponent(path), shellReads);
  }

  // The protocol road: the call goes out and its refusal settles it.
  const refusal = (url) => ({
    headers: { 'Twine-Response': 'error', 'Content-Type': 'application/json' },
    body: JSON.stringify(`Command ${decodeURIComponent(new URL(url).pathname.slice(1))} not allowed by ACL`),
  });
  const page = makePage({ answer: refusal });
  await assert.rejects(page.internals.invoke(cmd, { s: '\uDBFF' }), (v) => v === `Command ${shellReads} not allowed by ACL`);
  assert.equal(page.fetches[0].init.body, '{"s":"\\udbff"}');

  // The message road: the halves go as escapes; the answer script settles the call once.
  const fallback = makePage({ answer: () => { throw new TypeError('Load failed'); } });
  let settled = 0;
  const call = fallback.internals.invoke(cmd, { s: '\uDBFF' }).finally(() => settled++);
  await settle();
  assert.equal(fallback.posted.length, 1);
  assert.ok(fallback.posted[0].includes('"cmd":"plugin:demo|a\\ud800b\\udc00c\uD83D\uDE00"'), fallback.posted[0]);
  assert.ok(fallback.posted[0].includes('"payload":{"s":"\\udbff"}'), fallback.posted[0]);
  const { error } = JSON.parse(fallback.posted[0]);
  fallback.window.eval(`window.__TWINE_INTERNALS__.runCallback(${error}, "Command ${shellReads} not allowed by ACL")`);
  fallback.window.eval(`window.__TWINE_INTERNALS__.runCallback(${error}, "again")`);
  await assert.rejects(call, (v) => v === `Command ${shellReads} not allowed by ACL`);
  assert.equal(settled, 1);
});

for (const [name, answer] of [
  ['a failed request', () => { throw new TypeError('Load failed'); }],
  ['an unreadable answer', () => ({ headers: jsonOk, body: '{not json' })],
]) {
  test(`${name} warns once, marks the protocol failed and resends by the message road`, async () => {
    const page = makePage({ answer });
    const first = page.internals.invoke('plugin:demo|one', { n: 1 }, { headers: { 'X-A': 'b' } });
    await settle();
    assert.equal(page.fetches.length, 1);
    assert.equal(page.warnings.length, 1);
    assert.equal(page.posted.length, 1);
    const message = JSON.parse(page.posted[0]);
    const sent = page.fetches[0].init.headers;
    assert.deepEqual(message, {
      cmd: 'plugin:demo|one',
      callback: Number(sent.get('Twine-Callback')),
      error: Number(sent.get('Twine-Error')),
      options: { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true },
      payload: { n: 1 },
      __TWINE_INVOKE_KEY__: facts.key,
    });
    // The answer comes back by the message road's answer script.
    page.internals.runCallback(message.callback, 'done');
    assert.equal(await first, 'done');

    // Later calls of this page go straight to the message road, without a second warning.
    page.internals.invoke('plugin:demo|two');
    assert.equal(page.fetches.length, 1);
    assert.equal(page.posted.length, 2);
    assert.equal(page.warnings.length, 1);
    assert.equal(JSON.parse(page.posted[1]).options.customProtocolIpcBlocked, true);
  });
}

test('a callback that throws does not make the bridge resend the call', async () => {
  const page = makePage();
  // The page's own failure surfaces as an unhandled rejection, as in a browser; catch it here
  // instead of letting the test runner take it for a failure of this test.
  const runnerListeners = process.listeners('unhandledRejection');
  const thrown = [];
  process.removeAllListeners('unhandledRejection');
  process.on('unhandledRejection', (reason) => thrown.push(reason));
  try {
    const { internals } = page;
    const callback = internals.transformCallback(() => {
      throw new Error('page code failed');
    }, true);
    const error = internals.transformCallback(() => {}, true);
    internals.postMessage({ cmd: 'plugin:demo|once', callback, error, payload: {} });
    await settle();
    await settle();
  } finally {
    process.removeAllListeners('unhandledRejection');
    for (const listener of runnerListeners) process.on('unhandledRejection', listener);
  }
  assert.equal(page.fetches.length, 1);
  assert.equal(page.posted.length, 0);
  assert.equal(page.warnings.length, 0);
  assert.deepEqual(thrown.map((e) => e.message), ['page code failed']);
});

test('the message processor', async (t) => {
  const context = vm.createContext({});
  const processIpcMessage = vm.runInContext(renderedShared('process_ipc_message.js'), context);
  const inPage = (code) => vm.runInContext(code, context);
  const raw = [
    ['ArrayBuffer', 'new ArrayBuffer(3)'],
    ['Uint8Array', 'new Uint8Array([1, 2])'],
    ['DataView', 'new DataView(new ArrayBuffer(2))'],
    ['array', '[1, 2, 3]'],
  ];
  for (const [name, code] of raw) {
    await t.test(`${name} goes raw as octet-stream`, () => {
      const value = inPage(code);
      const { contentType, data } = processIpcMessage(value);
      assert.equal(contentType, 'application/octet-stream');
      assert.equal(data, value);
    });
  }
  const json = [
    ['plain object', '({ a: 1, b: [true, null], s: "x" })', '{"a":1,"b":[true,null],"s":"x"}'],
    ['Map', '({ m: new Map([["k", 1], ["j", { z: 2 }]]) })', '{"m":{"k":1,"j":{"z":2}}}'],
    ['nested Uint8Array', '({ bytes: new Uint8Array([0, 255]) })', '{"bytes":[0,255]}'],
    ['nested ArrayBuffer', '({ buf: new Uint8Array([9, 8]).buffer })', '{"buf":[9,8]}'],
    ['to-transport method', '({ ch: { id: 7, __TWINE_TO_IPC_KEY__() { return "__CHANNEL__:7"; } } })', '{"ch":"__CHANNEL__:7"}'],
    ['text', '"text"', '"text"'],
    ['null', 'null', 'null'],
  ];
  for (const [name, code, expected] of json) {
    await t.test(`${name} goes as JSON`, () => {
      const { contentType, data } = processIpcMessage(inPage(code));
      assert.equal(contentType, 'application/json');
      assert.equal(data, expected);
    });
  }
});

test('script literals evaluate back to their value', () => {
  for (const c of JSON.parse(renderedShared('literals.json'))) {
    const value = vm.runInNewContext(c.literal);
    if ('json' in c) {
      assert.deepEqual(JSON.parse(JSON.stringify(value)), JSON.parse(c.json));
    } else {
      assert.equal(value, c.text, c.literal);
    }
  }
});

test('answer scripts hand the id and the value to the callback runner', () => {
  for (const c of JSON.parse(renderedShared('answers.json'))) {
    const calls = [];
    const window = { __TWINE_INTERNALS__: { runCallback: (id, value) => calls.push([id, value]) } };
    vm.runInNewContext(c.script, { window });
    assert.equal(calls.length, 1, c.name);
    assert.equal(calls[0][0], c.id, c.name);
    assert.deepEqual(JSON.parse(JSON.stringify(calls[0][1])), c.value, c.name);
    const literal = c.script.includes("JSON.parse('");
    assert.equal(literal, c.name === 'long object', `${c.name}: wrapped only when long and an object or array`);
  }
});
