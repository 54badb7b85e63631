// Shell events to page listeners: registration through the bridge, the native side's listen,
// unlisten and delivery scripts, dispatch order and window-label filtering.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { EVENT, pause, protocol, setup } from './harness.mjs';

const env = setup();

function shared(answers) {
  env.bench.reset(answers);
  return env.bench;
}

const page = () => env.server.set('/events.html', '<!doctype html><p>events</p>');

// Registers a listener that records its calls as [name, event.id, event.windowLabel, payload]
// and keeps its removal function as window.__removers[name].
function addListener(bench, name, event, how) {
  return bench.page.evaluate(async ([g, name, event, how]) => {
    const O = window[g];
    window.__calls = window.__calls || [];
    window.__removers = window.__removers || {};
    const handler = (e) => window.__calls.push([name, e.id, e.windowLabel, e.payload]);
    const target = how === 'global' ? O.event : how === 'main' ? O.window.getCurrent() : new O.window.AppWindow(how);
    window.__removers[name] = await target.listen(event, handler);
  }, [bench.names.globalObject, name, event, how]);
}

async function calls(bench) {
  await pause(20);
  return bench.page.evaluate(() => {
    const seen = window.__calls.slice();
    window.__calls.length = 0;
    return seen;
  });
}

describe('event listeners', () => {
  it('registers through the Event group with the handler callback and the window label', async () => {
    const bench = shared();
    await bench.goto(page());
    await addListener(bench, 'a', 'ping', 'global');
    await addListener(bench, 'b', 'ping', 'main');
    const listens = bench.groupCalls().filter((c) => c.group === 'Event').map((c) => c.message);
    assert.equal(listens.length, 2);
    assert.deepEqual(listens.map((m) => [m.cmd, m.event, m.windowLabel, Number.isInteger(m.handler)]),
      [['listen', 'ping', null, true], ['listen', 'ping', 'main', true]]);
    // The handler callback stays: it is called for every event, not once.
    const present = await bench.page.evaluate(([prefix, ids]) => ids.map((id) => typeof window[prefix + id]),
      [protocol.callbackPrefix, listens.map((m) => m.handler)]);
    assert.deepEqual(present, ['function', 'function']);
  });

  it('calls listeners from the last added to the first, filtered by window label', async () => {
    const bench = shared();
    await bench.goto(page());
    await addListener(bench, 'global', 'ping', 'global');  // listener 1 of this document
    await addListener(bench, 'main', 'ping', 'main');
    await addListener(bench, 'other', 'ping', 'other');
    const first = bench.nextListener - 3;
    await bench.deliverEvent('ping', 'main', { n: 1 });
    assert.deepEqual(await calls(bench), [
      ['main', first + 1, 'main', { n: 1 }],
      ['global', first, 'main', { n: 1 }],
    ]);
    await bench.deliverEvent('ping', 'other', null);
    assert.deepEqual(await calls(bench), [['other', first + 2, 'other', null], ['global', first, 'other', null]]);
    await bench.deliverEvent('ping', null, 'all');
    assert.deepEqual(await calls(bench), [
      ['other', first + 2, null, 'all'],
      ['main', first + 1, null, 'all'],
      ['global', first, null, 'all'],
    ]);
    await bench.deliverEvent('pong', 'main', null);
    assert.deepEqual(await calls(bench), [], 'an event without listeners is dropped');
    assert.deepEqual(bench.errors, []);
  });

  it('removes a listener through unlisten', async () => {
    const bench = shared();
    await bench.goto(page());
    await addListener(bench, 'keep', 'ping', 'global');
    await addListener(bench, 'drop', 'ping', 'main');
    const dropId = bench.nextListener - 1;
    await bench.page.evaluate(() => window.__removers.drop());
    const unlisten = await bench.waitForGroupCall('Event', 'unlisten');
    assert.deepEqual(unlisten.message.message, { cmd: 'unlisten', event: 'ping', eventId: dropId });
    await bench.deliverEvent('ping', 'main', 1);
    assert.deepEqual((await calls(bench)).map((c) => c[0]), ['keep']);
  });

  it('keeps calling the other listeners when one throws', async () => {
    const bench = shared();
    await bench.goto(page());
    await addListener(bench, 'first', 'ping', 'global');
    await bench.page.evaluate(async (g) => {
      await window[g].event.listen('ping', () => { throw new Error('listener fault'); });
    }, bench.names.globalObject);
    await bench.deliverEvent('ping', null, null);
    assert.deepEqual((await calls(bench)).map((c) => c[0]), ['first']);
    assert.ok(bench.console.some((c) => c.type === 'error' && c.text.includes('listener fault')));
  });

  it('delivers emitted events with their payload', async () => {
    const bench = shared();
    await bench.goto(page());
    await addListener(bench, 'l', 'greeting', 'global');
    await bench.page.evaluate((g) => window[g].event.emit('greeting', { text: 'hi' }), bench.names.globalObject);
    const emit = await bench.waitForGroupCall('Event', 'emit');
    assert.deepEqual(emit.message.message, { cmd: 'emit', event: 'greeting', windowLabel: null, payload: { text: 'hi' } });
    assert.deepEqual(await calls(bench), [['l', bench.nextListener - 1, null, { text: 'hi' }]]);
  });

  it('keeps event names that look like script or object internals as plain keys', async () => {
    const bench = shared();
    await bench.goto(page());
    const names = ['__proto__', 'constructor', 'toString', 'a"b\\c', '</script><script>window.__owned=1</script>',
      'line\u2028sep\u2029', "x'];window.__owned=1;//"];
    for (const name of names) await addListener(bench, name, name, 'global');
    for (const name of names) await bench.deliverEvent(name, 'main', name);
    const seen = await calls(bench);
    assert.deepEqual(seen.map((c) => [c[0], c[3]]), names.map((n) => [n, n]));
    assert.equal(await bench.page.evaluate(() => window.__owned), undefined);
  });

  it('registers the listeners of a document back from the back/forward cache anew', async () => {
    const bench = shared();
    const first = env.server.set('/cached.html', '<!doctype html><p>cached</p>', { cacheable: true });
    const second = env.server.set('/cached-next.html', '<!doctype html><p>next</p>', { cacheable: true });
    await bench.goto(first);
    await addListener(bench, 'kept', 'ping', 'main');
    await addListener(bench, 'removed', 'ping', 'global');
    await bench.page.evaluate(() => window.__removers.removed());
    await bench.waitForGroupCall('Event', 'unlisten');
    const kept = bench.groupCalls().find((c) => c.group === 'Event' && c.message.cmd === 'listen').message;
    await bench.goto(second);

    bench.clear();
    await bench.page.goBack({ waitUntil: 'commit' });
    const notice = await bench.waitFor((r) => r.message && r.message.cmd === bench.names.pageLoadCommand);
    assert.equal(notice.message.url, first);
    const again = await bench.waitForGroupCall('Event', 'listen');
    assert.ok(bench.received.indexOf(notice) < bench.received.indexOf(again), 'the notice comes first');
    // The same handler under the same callback, and only the listener that was still held.
    assert.deepEqual(again.message.message, kept);
    await pause(50);
    assert.equal(bench.groupCalls().filter((c) => c.group === 'Event').length, 1);
    const renewed = bench.nextListener - 1;

    // One registration, under the shell's new number, and the removal function kept from before
    // the document left removes that one.
    await bench.deliverEvent('ping', 'main', 'back');
    assert.deepEqual(await calls(bench), [['kept', renewed, 'main', 'back']]);
    await bench.page.evaluate(() => window.__removers.kept());
    const unlisten = await bench.waitForGroupCall('Event', 'unlisten');
    assert.deepEqual(unlisten.message.message, { cmd: 'unlisten', event: 'ping', eventId: renewed });
    await bench.deliverEvent('ping', 'main', 'gone');
    assert.deepEqual(await calls(bench), []);
    assert.deepEqual(bench.errors, []);
  });

  it('ignores a listen script whose handler is gone', async () => {
    const bench = shared();
    await bench.goto(page());
    await bench.evaluate(bench.page.mainFrame(), await env.builder.build({
      kind: 'listen', registry: env.scripts.names.registry, event: 'ping', windowLabel: null, id: 99, handler: 12345,
    }));
    await bench.deliverEvent('ping', null, null);
    assert.deepEqual(bench.errors, []);
    assert.equal(bench.console.filter((c) => c.type === 'error').length, 0);
  });
});

describe('values from the shell', () => {
  it('gives a member named __proto__ as that member, in events and in answers', async () => {
    const value = JSON.parse('{"__proto__":{"polluted":1},"own":2}');
    const bench = shared({ echo: () => ({ resolve: value }) });
    await bench.goto(page());
    await addListener(bench, 'p', 'ping', 'global');
    await bench.deliverEvent('ping', null, value);
    const seen = await bench.page.evaluate(async (g) => {
      const describe = (v) => ({ json: JSON.stringify(v), polluted: 'polluted' in v,
                                 plain: Object.getPrototypeOf(v) === Object.prototype });
      return { event: describe(window.__calls[0][3]), answer: describe(await window[g].invoke('echo', {})) };
    }, bench.names.globalObject);
    const exact = { json: '{"__proto__":{"polluted":1},"own":2}', polluted: false, plain: true };
    assert.deepEqual(seen, { event: exact, answer: exact });
  });
});

describe('window events and the window list', () => {
  it('hands window events to the typed helpers', async () => {
    const bench = shared();
    await bench.goto(page());
    await bench.page.evaluate(async (g) => {
      const w = window[g].window.getCurrent();
      window.__typed = [];
      await w.onResized((e) => window.__typed.push(['resized', e.payload.type, e.payload.width, e.payload.height]));
      await w.onMoved((e) => window.__typed.push(['moved', e.payload.type, e.payload.x, e.payload.y]));
      await w.onFocusChanged((e) => window.__typed.push(['focus', e.payload]));
      await w.onFileDropEvent((e) => window.__typed.push(['drop', e.payload]));
    }, bench.names.globalObject);
    await bench.deliverEvent(EVENT.resize, 'main', { width: 640, height: 480 });
    await bench.deliverEvent(EVENT.move, 'main', { x: -5, y: 7 });
    await bench.deliverEvent(EVENT.focus, 'main', null);
    await bench.deliverEvent(EVENT.blur, 'main', null);
    await bench.deliverEvent(EVENT['file-drop'], 'main', ['C:\\a.txt']);
    await bench.deliverEvent(EVENT['file-drop-cancelled'], 'main', null);
    await bench.deliverEvent(EVENT.resize, 'other', { width: 1, height: 1 });
    const typed = await bench.page.evaluate(() => window.__typed);
    assert.deepEqual(typed, [
      ['resized', 'Physical', 640, 480],
      ['moved', 'Physical', -5, 7],
      ['focus', true],
      ['focus', false],
      ['drop', { type: 'drop', paths: ['C:\\a.txt'] }],
      ['drop', { type: 'cancel' }],
    ]);
  });

  it('asks to close the window after a close request unless the listener prevents it', async () => {
    const bench = shared();
    await bench.goto(page());
    const event = EVENT['close-requested'];
    await bench.page.evaluate(async (g) => {
      window.__prevent = false;
      await window[g].window.getCurrent().onCloseRequested((e) => { if (window.__prevent) e.preventDefault(); });
    }, bench.names.globalObject);
    await bench.deliverEvent(event, 'main', null);
    const close = await bench.waitForGroupCall('Window', 'manage');
    assert.deepEqual(close.message.message, { cmd: 'manage', data: { label: 'main', cmd: { type: 'close' } } });

    bench.clear();
    await bench.page.evaluate(() => { window.__prevent = true; });
    await bench.deliverEvent(event, 'main', null);
    await pause(100);
    assert.deepEqual(bench.groupCalls().filter((c) => c.group === 'Window'), []);
  });

  it('removes a destroyed window from the window list', async () => {
    const bench = shared();
    await bench.goto(page());
    const list = () => bench.page.evaluate((g) => window[g].window.getAll().map((w) => w.label), bench.names.globalObject);
    assert.deepEqual(await list(), ['main']);
    await bench.evaluate(bench.page.mainFrame(), await env.builder.build({ kind: 'removeWindow', label: 'other"];' }));
    assert.deepEqual(await list(), ['main']);
    await bench.evaluate(bench.page.mainFrame(), await env.builder.build({ kind: 'removeWindow', label: 'main' }));
    assert.deepEqual(await list(), []);
  });
});
