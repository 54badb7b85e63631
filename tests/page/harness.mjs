// The page-side test bench: Chromium with the four start-up scripts installed the way the
// Windows web view installs them (before every document, in every frame, after every reload),
// a stand-in for window.chrome.webview that records posted texts, and a fake shell that answers
// them with the native side's own scripts (built by lumivar-dev scripts --build).
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const devTool = process.env.LUMIVAR_DEV_TOOL;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!devTool) throw new Error('LUMIVAR_DEV_TOOL must name the lumivar-dev executable');

// The protocol's export, which the build writes from oriel/protocol/protocol.json: every group,
// operation, window query and window event, the callback prefix and the internal origins.
const protocolPath = process.env.ORIEL_PROTOCOL;
if (!protocolPath) throw new Error('ORIEL_PROTOCOL must name the protocol export of the build');
export const protocol = JSON.parse(readFileSync(protocolPath, 'utf8'));
// A window event's full name, by its name ("resize": "oriel://resize").
export const EVENT = Object.freeze(Object.fromEntries(protocol.windowEvents.map((e) => [e.name, e.fullName])));

// A text that pages receive from the shell, from the protocol's export, with each {key} of it
// filled in from values (every one that the text takes).
export function text(name, values = {}) {
  let filled = protocol.texts[name];
  if (filled === undefined) throw new Error(`no text ${name} in the protocol's export`);
  for (const [key, value] of Object.entries(values)) {
    if (!filled.includes(`{${key}}`)) throw new Error(`the text ${name} takes no {${key}}`);
    filled = filled.replace(`{${key}}`, () => String(value));
  }
  if (/\{[A-Za-z0-9]+\}/.test(filled)) throw new Error(`the text ${name} needs more values: ${filled}`);
  return filled;
}

// Whether the protocol's table names an operation of a group, or (for the Window group's
// "manage") a query or refused type.
export function inProtocol(group, operation, manageType) {
  const entry = protocol.groups.find((g) => g.name === group);
  if (!entry || !entry.operations.some((o) => o.name === operation)) return false;
  if (manageType === undefined) return true;
  return protocol.windowQueries.some((q) => q.name === manageType) ||
    protocol.windowOperationsRefused.operations.some((o) => o.name === manageType);
}

// The assembled scripts, this run's event names and the page names, from the settings.
export function loadScripts(channel = 'webview2') {
  const text = execFileSync(devTool, ['scripts', '--channel', channel, '--with-names'], { encoding: 'utf8' });
  return JSON.parse(text);
}

// The native side's script builders, one long-lived process answering one line per request.
export class ScriptBuilder {
  constructor() {
    this.child = spawn(devTool, ['scripts', '--build'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const answer = JSON.parse(line);
      const next = this.waiting.shift();
      if (typeof answer === 'string') next.resolve(answer);
      else next.reject(new Error(answer.error));
    });
  }
  build(request) {
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.child.stdin.write(JSON.stringify(request) + '\n');
    });
  }
  close() {
    this.child.stdin.end();
  }
}

// The local site (welcome page), served at the server's root.
export const siteDir = fileURLToPath(new URL('../../src/', import.meta.url));
const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

function siteFile(path) {
  const relative = normalize(decodeURIComponent(path === '/' ? '/index.html' : path));
  if (relative.includes('..')) return null;
  const file = join(siteDir, relative);
  return existsSync(file) && statSync(file).isFile() ? file : null;
}

// A loopback HTTP server with pages that the tests set, and the local site.
export async function startServer() {
  const pages = new Map();
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const page = pages.get(path);
    if (page !== undefined) {
      const headers = { 'content-type': 'text/html; charset=utf-8' };
      if (!page.cacheable) headers['cache-control'] = 'no-store';
      response.writeHead(200, headers).end(page.body);
      return;
    }
    const file = siteFile(path);
    if (file) {
      const type = contentTypes[extname(file)] || 'application/octet-stream';
      response.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' }).end(readFileSync(file));
      return;
    }
    response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    origin: `http://127.0.0.1:${port}`,
    // The same server under another host name: a cross-origin frame.
    otherOrigin: `http://localhost:${port}`,
    // A page at path; only a cacheable one may enter the back/forward cache.
    set(path, html, { cacheable = false } = {}) {
      pages.set(path, { body: html, cacheable });
      return `http://127.0.0.1:${port}${path}`;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

const launchFlags = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// One browser with a fresh profile folder, removed again on close. Its back/forward cache stays
// on, as WebView2's does (the automation turns it off unless told not to); pages that the tests
// serve stay out of it unless a test serves one as cacheable.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'oriel-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: launchFlags,
    ignoreDefaultArgs: ['--disable-back-forward-cache'],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// What every suite shares: one browser, one server, one builder, the scripts, and one page
// with the scripts installed that tests navigate afresh (opening pages is slow; navigating is
// not). Filled in by the top-level hooks that the first call registers.
let shared = null;
export function setup() {
  if (shared) return shared;
  shared = {};
  before(async () => {
    shared.scripts = loadScripts();
    shared.builder = new ScriptBuilder();
    shared.server = await startServer();
    shared.browser = await launchBrowser();
    shared.bench = await Bench.open(shared.browser, { scripts: shared.scripts, builder: shared.builder });
  });
  after(async () => {
    await shared.browser.close();
    await shared.server.close();
    shared.builder.close();
  });
  return shared;
}

// The stand-in for WebView2's page-to-host channel, with the host's side of it: every document
// gets a token of its own and a number (new ones when it comes back from the back/forward cache),
// which go to the first secret that asks for them ("?" and 32 hexadecimal digits), as a message
// of the secret, the token and the number; a text counts only with the token in front. Counted
// texts, without the token, are recorded in the page and handed to the test through a binding, or
// to window.__orielTestSink when a test sets one. Texts without the document's token, and asks
// after the first, are recorded in window.__orielTestRefused. The number is the test's in
// window.__orielTestDocument, for scripts delivered to this document alone.
function webview2StandIn() {
  window.__orielTestPosted = [];
  window.__orielTestRefused = [];
  const draw = () => Array.from(crypto.getRandomValues(new Uint8Array(16)),
    (b) => b.toString(16).padStart(2, '0')).join('');
  let token = draw();
  let claimed = null;
  window.__orielTestDocument = 1 + Math.floor(Math.random() * 1000000);
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) {
      token = draw();
      claimed = null;
      window.__orielTestDocument += 1;
    }
  }, true);
  const webview = new EventTarget();
  webview.postMessage = function (text) {
    if (typeof text === 'string' && text.length === 33 && text[0] === '?') {
      const secret = text.slice(1);
      if (claimed !== null && claimed !== secret) {
        window.__orielTestRefused.push(text);
        return;
      }
      claimed = secret;
      const answer = secret + token + window.__orielTestDocument;
      setTimeout(() => webview.dispatchEvent(new MessageEvent('message', { data: answer })), 0);
      return;
    }
    if (typeof text !== 'string' || !text.startsWith(token)) {
      window.__orielTestRefused.push(text);
      return;
    }
    const counted = text.slice(token.length);
    if (window.__orielTestSink) {
      window.__orielTestSink(counted);
      return;
    }
    window.__orielTestPosted.push(counted);
    window.__orielTestPost(counted);
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
}

function webkitStandIn() {
  window.__orielTestPosted = [];
  const handler = {
    postMessage(text) {
      window.__orielTestPosted.push(text);
      window.__orielTestPost(text);
    },
  };
  window.webkit = { messageHandlers: { oriel: handler } };
}

// One page with the scripts installed and the fake shell answering it.
export class Bench {
  // install: how many of the four scripts to install (the queue test evaluates the last itself).
  static async open(browser, { scripts, builder, channel = 'webview2', answers = {}, install = 4 } = {}) {
    const page = await browser.context.newPage();
    const bench = new Bench(page, scripts, builder, answers, channel);
    await page.exposeBinding('__orielTestPost', (source, text) => bench.receive(source.frame, text));
    await page.addInitScript(channel === 'webkit' ? webkitStandIn : webview2StandIn);
    for (const script of scripts.scripts.slice(0, install)) await page.addInitScript({ content: script });
    page.on('console', (message) => bench.console.push({ type: message.type(), text: message.text() }));
    page.on('pageerror', (error) => bench.errors.push(error));
    return bench;
  }

  constructor(page, scripts, builder, answers, channel = 'webview2') {
    this.page = page;
    this.channel = channel;
    this.scripts = scripts;
    this.names = scripts.pageNames;
    this.builder = builder;
    // Per operation key ("greet", "Notification.isNotificationPermissionGranted", ...): a function
    // (message) => {resolve: value} | {reject: value} | undefined (no answer).
    this.answers = { ...defaultAnswers(this), ...answers };
    this.received = [];
    this.console = [];
    this.errors = [];
    this.waiters = [];
    this.nextListener = 1;
  }

  // Every parsed message that a page posted, mouse texts left out unless asked for.
  messages({ mouse = false } = {}) {
    return this.received
      .filter((r) => mouse || (r.text !== this.names.mouseMove && r.text !== this.names.leftMouseDown))
      .map((r) => r.message);
  }

  // Messages addressed to an operation group, as {group, message}.
  groupCalls() {
    return this.messages()
      .filter((m) => m && m[this.names.groupMember] !== undefined)
      .map((m) => ({ group: m[this.names.groupMember], message: m.message, cmd: m.cmd }));
  }

  clear() {
    this.received.length = 0;
  }

  // Forgets everything seen so far and answers as told from now on.
  reset(answers = {}) {
    this.received.length = 0;
    this.console.length = 0;
    this.errors.length = 0;
    this.waiters.length = 0;
    this.answers = { ...defaultAnswers(this), ...answers };
  }

  // Navigates the page and waits for the new document's page-load notice.
  async goto(url) {
    await this.page.goto(url);
    return this.waitFor((r) => r.message && r.message.cmd === this.names.pageLoadCommand && r.message.url === url);
  }

  async receive(frame, text) {
    let message = null;
    try {
      message = JSON.parse(text);
    } catch {
      // a mouse text
    }
    const record = { frame, text, message };
    this.received.push(record);
    for (const waiter of [...this.waiters]) {
      if (waiter.predicate(record)) {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        waiter.resolve(record);
      }
    }
    if (message && typeof message === 'object') await this.answer(frame, message);
  }

  // Resolves with the first record (existing or future) that matches.
  waitFor(predicate, timeout = 3000) {
    const found = this.received.find(predicate);
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const waiter = { predicate, resolve };
      this.waiters.push(waiter);
      setTimeout(() => {
        const at = this.waiters.indexOf(waiter);
        if (at !== -1) {
          this.waiters.splice(at, 1);
          reject(new Error('no matching message within ' + timeout + ' ms'));
        }
      }, timeout);
    });
  }

  waitForGroupCall(group, cmd, timeout) {
    return this.waitFor((r) => r.message && r.message[this.names.groupMember] === group &&
      r.message.message && r.message.message.cmd === cmd, timeout);
  }

  operationKey(message) {
    const group = message[this.names.groupMember];
    if (group === undefined) return message.cmd;
    return group + '.' + (message.message && message.message.cmd);
  }

  async answer(frame, message) {
    const handler = this.answers[this.operationKey(message)];
    if (!handler) return;
    const outcome = await handler(message, frame);
    if (!outcome) return;
    const id = 'resolve' in outcome ? message.callback : message.error;
    const value = 'resolve' in outcome ? outcome.resolve : outcome.reject;
    await this.evaluate(frame, await this.script(frame, { kind: 'callback', id, value }));
  }

  // A native-side script for the document that the frame shows now: on WebView2, for that
  // document alone, as the Windows host sends every script meant for one document.
  async script(frame, request) {
    let document;
    if (this.channel === 'webview2') {
      try {
        document = await frame.evaluate(() => window.__orielTestDocument);
      } catch {
        // The frame has gone: the script goes nowhere in particular.
      }
    }
    return this.builder.build(document === undefined ? request : { ...request, document });
  }

  // Evaluates a native-side script in a frame, as the shell evaluates its scripts.
  async evaluate(frame, script) {
    try {
      await frame.evaluate(script);
    } catch (error) {
      // The frame may have gone away (a reload while the call ran); the shell ignores that too.
      if (!/Execution context was destroyed|Target .* closed|frame was detached/i.test(String(error))) throw error;
    }
  }

  // Delivers a shell event to the page through the dispatch function, as the native side does.
  async deliverEvent(event, windowLabel, payload, frame = this.page.mainFrame()) {
    const script = await this.script(frame, {
      kind: 'event', dispatch: this.scripts.names.dispatch, event, windowLabel, payload,
    });
    await this.evaluate(frame, script);
  }

  async close() {
    await this.page.close();
  }
}

// What the fake shell answers by default: the events group works through the real listener
// scripts; the page-load notice gets no answer; everything else stays unanswered unless a test
// says otherwise.
function defaultAnswers(bench) {
  return {
    'Event.listen': async (message, frame) => {
      const id = bench.nextListener++;
      const { event, windowLabel, handler } = message.message;
      await bench.evaluate(frame, await bench.script(frame, {
        kind: 'listen', registry: bench.scripts.names.registry, event, windowLabel, id, handler,
      }));
      return { resolve: id };
    },
    'Event.unlisten': async (message, frame) => {
      const { event, eventId } = message.message;
      await bench.evaluate(frame, await bench.script(frame, {
        kind: 'unlisten', registry: bench.scripts.names.registry, event, id: eventId,
      }));
      return { resolve: null };
    },
    'Event.emit': async (message, frame) => {
      const { event, windowLabel, payload } = message.message;
      await bench.deliverEvent(event, windowLabel, payload, frame);
      return { resolve: null };
    },
  };
}

// A small pause for things that happen on the page's own timers.
export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
