// The scripts in every document: before the document's own scripts, again after a reload or a
// navigation, and in frames of the same and of another origin.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { pause, setup } from './harness.mjs';

const env = setup();

function shared(answers) {
  env.bench.reset(answers);
  return env.bench;
}

// A document whose first script records which page globals already exist.
function probePage(path, body = '') {
  return env.server.set(path, `<!doctype html><head><script>
    const NAMES = ${JSON.stringify(env.bench.names)};
    window.__atStart = ['messageShim', 'postMessage', 'windowList', 'pattern', 'bridgeEntry', 'globalObject', 'invoke']
      .map((k) => typeof window[NAMES[k]]);
  </script></head><body>${body}</body>`);
}

const allPresent = ['object', 'function', 'object', 'object', 'function', 'object', 'function'];

describe('documents and frames', () => {
  it('runs the scripts before the document\'s own, again after every reload', async () => {
    const bench = shared({ slow: () => undefined });
    const url = probePage('/probe.html');
    await bench.goto(url);
    assert.deepEqual(await bench.page.evaluate(() => window.__atStart), allPresent);

    // A call still running when the page reloads: its answer finds no callback and only warns.
    await bench.page.evaluate((g) => { window[g].invoke('slow'); }, bench.names.globalObject);
    const slow = (await bench.waitFor((r) => r.message && r.message.cmd === 'slow')).message;
    bench.clear();
    await bench.page.reload();
    await bench.waitFor((r) => r.message && r.message.cmd === bench.names.pageLoadCommand && r.message.url === url);
    assert.deepEqual(await bench.page.evaluate(() => window.__atStart), allPresent);
    await bench.evaluate(bench.page.mainFrame(), await env.builder.build({ kind: 'callback', id: slow.callback, value: 'late' }));
    await pause(50);
    assert.ok(bench.console.some((c) => c.type === 'warning' && c.text.includes(String(slow.callback))));
    assert.deepEqual(bench.errors, []);
  });

  it('runs the scripts in frames of the same and of another origin, and after a frame navigates', async () => {
    const bench = shared({ ping: () => ({ resolve: 'pong' }) });
    const inner = probePage('/inner.html');
    const next = probePage('/next.html');
    const crossInner = inner.replace(env.server.origin, env.server.otherOrigin);
    const top = probePage('/frames.html',
      `<iframe name="same" src="/inner.html"></iframe><iframe name="cross" src="${crossInner}"></iframe>`);
    await bench.goto(top);
    await bench.waitFor((r) => r.message && r.message.url === inner);
    await bench.waitFor((r) => r.message && r.message.url === crossInner);

    for (const name of ['same', 'cross']) {
      const frame = bench.page.frame({ name });
      assert.deepEqual(await frame.evaluate(() => window.__atStart), allPresent, name);
      const notice = bench.received.find((r) => r.message && r.message.cmd === bench.names.pageLoadCommand && r.frame === frame);
      assert.ok(notice, `page-load notice from the ${name} frame`);
      // A call from the frame is answered in the frame.
      assert.equal(await frame.evaluate((g) => window[g].invoke('ping'), bench.names.globalObject), 'pong');
    }

    const same = bench.page.frame({ name: 'same' });
    await same.evaluate(() => { location.href = '/next.html'; });
    await bench.waitFor((r) => r.message && r.message.cmd === bench.names.pageLoadCommand && r.message.url === next);
    assert.deepEqual(await bench.page.frame({ name: 'same' }).evaluate(() => window.__atStart), allPresent);
  });
});
