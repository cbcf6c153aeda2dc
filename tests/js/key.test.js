'use strict';
// The call key stays with the bridge: a hostile script on the front end's page that replaces
// the built-ins after the bridge is in place sees no key, on either road; pages of any other
// origin get none of the shell's script.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { facts, makePage, renderedShared } = require('./helpers');

const attacks = fs.readFileSync(path.join(__dirname, '..', 'e2e', 'pages', 'attacks.js'), 'utf8');
const refusal = { headers: { 'Twine-Response': 'error', 'Content-Type': 'application/json' }, body: '"refused"' };
const roads = {
  protocol: { answer: () => refusal },
  message: {
    answer: () => {
      throw new TypeError('blocked');
    },
    // The shell's answer by the message road.
    onPost: (data, page) => {
      const { error } = JSON.parse(data);
      setTimeout(() => page.internals.runCallback(error, 'refused'), 0);
    },
  },
};

for (const [road, fakes] of Object.entries(roads)) {
  test(`${road} road: replaced fetch, Headers, JSON.stringify, Map and more never see the key`, async () => {
    const page = makePage(fakes);
    page.window.eval(attacks);
    const { leaks, hooked, results } = await page.window.keyAttacks(page.internals, { knownKey: facts.key });
    for (const spy of ['Headers.prototype.set', 'JSON.stringify', 'Map[Symbol.hasInstance]']) {
      assert.ok(hooked[spy] >= 1, `the ${spy} spy is live`);
    }
    assert.deepEqual([...leaks], []);
    assert.equal(results.length, 5);
    for (const result of results) assert.deepEqual({ ...result }, { ok: false, error: 'refused' });
    // The calls did go out, with the key, by the road under test.
    const sent = road === 'protocol' ? page.fetches.length : page.posted.length;
    assert.ok(sent >= 5);
    if (road === 'message') {
      for (const data of page.posted) assert.equal(JSON.parse(data).__TWINE_INVOKE_KEY__, facts.key);
    }
  });
}

test('pages of any other origin get no page internals, bridge or event entry', () => {
  const frontend = new URL(facts.frontendUrl);
  const otherPort = new URL(facts.frontendUrl);
  otherPort.port = '8443';
  const otherScheme = new URL(facts.frontendUrl);
  otherScheme.protocol = frontend.protocol === 'https:' ? 'http:' : 'https:';
  for (const url of ['http://127.0.0.2:47811/remote', otherPort.href, otherScheme.href, 'https://evil.example/desktop']) {
    const page = makePage({ url });
    assert.equal(page.window.eval('typeof window.__TWINE_INTERNALS__'), 'undefined', url);
    assert.equal(page.window.eval(`typeof window[${JSON.stringify(facts.listenersFunctionId)}]`), 'undefined', url);
    assert.equal(page.window.eval('typeof window.__TWINE_EVENT_INTERNALS__'), 'undefined', url);
  }
  const own = makePage({ url: `${frontend.origin}/elsewhere/on/the/front/end?x=1` });
  assert.equal(typeof own.internals.invoke, 'function');
});

test('an answer by the message road runs only in a page of the front end\'s origin', () => {
  const script = renderedShared('guarded_answer.js');
  for (const [origin, runs] of [
    [facts.frontendOrigin, true],
    ['http://127.0.0.2:47811', false],
  ]) {
    const calls = [];
    const window = { location: { origin }, __TWINE_INTERNALS__: { runCallback: (id, value) => calls.push([id, value]) } };
    require('node:vm').runInNewContext(script, { window });
    assert.deepEqual(calls, runs ? [[22, 'Command x not allowed by ACL']] : [], origin);
  }
});
