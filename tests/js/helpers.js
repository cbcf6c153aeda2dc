'use strict';
// Loads the scripts that render_page_scripts wrote and runs them in a jsdom page with small
// fakes for what the web view gives: fetch for the "ipc" protocol and window.ipc.postMessage.
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM } = require('jsdom');

const renderedDir = process.env.TW_RENDERED_SCRIPTS;
if (!renderedDir) {
  throw new Error('TW_RENDERED_SCRIPTS is not set: run these tests through ctest');
}

function rendered(name, os = 'linux') {
  return fs.readFileSync(path.join(renderedDir, os, name), 'utf8');
}

function renderedShared(name) {
  return fs.readFileSync(path.join(renderedDir, name), 'utf8');
}

const facts = JSON.parse(renderedShared('facts.json'));

// An answer of the protocol as the page's fetch sees it.
function fakeResponse({ headers = {}, body = '' }) {
  return new Response(body, { headers });
}

// The headers of a protocol call as sent, by case-insensitive name.
function sentHeaders(init) {
  return new Headers(init.headers);
}

// jsdom has no isContentEditable; the engine's rule, enough for the tests' markup.
function addContentEditable(window) {
  if ('isContentEditable' in window.HTMLElement.prototype) return;
  Object.defineProperty(window.HTMLElement.prototype, 'isContentEditable', {
    get() {
      for (let el = this; el; el = el.parentElement) {
        const value = el.getAttribute('contenteditable');
        if (value === '' || value === 'true' || value === 'plaintext-only') return true;
        if (value === 'false') return false;
      }
      return false;
    },
  });
}

// A page with the client's start-up script. `answer(url, init)` decides each protocol
// answer: a fake response, or a thrown error for a failed request.
// jsdom has no fetch: the page gets node's Headers and Response in its place.
function makePage({ os = 'linux', script = 'page.js', body = '', answer, onPost, url = facts.frontendUrl } = {}) {
  const dom = new JSDOM(`<!doctype html><html><body>${body}</body></html>`, {
    runScripts: 'outside-only',
    url,
  });
  const { window } = dom;
  const page = { window, fetches: [], posted: [], warnings: [], errors: [] };
  window.Headers = Headers;
  window.Response = Response;
  window.fetch = (url, init) => {
    page.fetches.push({ url, init });
    try {
      const reply = answer ? answer(url, init) : { headers: { 'Twine-Response': 'ok', 'Content-Type': 'application/json' }, body: 'null' };
      return window.Promise.resolve(fakeResponse(reply));
    } catch (failure) {
      return window.Promise.reject(failure);
    }
  };
  window.ipc = {
    postMessage: (data) => {
      page.posted.push(data);
      if (onPost) onPost(data, page);
    },
  };
  window.console.warn = (...args) => page.warnings.push(args);
  window.console.error = (...args) => page.errors.push(args);
  addContentEditable(window);
  window.eval(rendered(script, os));
  page.internals = window.__TWINE_INTERNALS__;
  // The command of each protocol call, decoded from its address.
  page.commands = () => page.fetches.map((f) => decodeURIComponent(new URL(f.url).pathname.slice(1)));
  return page;
}

// Lets the page's promise chains run to the end.
function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

module.exports = { rendered, renderedShared, facts, makePage, settle, sentHeaders };
