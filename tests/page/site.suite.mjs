// The welcome page of the local site with the start-up scripts: the greeting round trip and
// its links that open a new window.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { setup } from './harness.mjs';

const env = setup();

describe('welcome page', () => {
  it('greets through the bridge and shows the answer as text', async () => {
    const bench = env.bench;
    bench.reset({ greet: (m) => ({ resolve: `Hello, ${m.name}! You've been greeted from C++!` }) });
    await bench.goto(env.server.origin + '/');
    await bench.page.fill('#greet-input', '<b>Zoë</b>');
    await bench.page.click('button[type=submit]');
    const call = await bench.waitFor((r) => r.message && r.message.cmd === 'greet');
    assert.deepEqual(Object.keys(call.message), ['cmd', 'callback', 'error', 'name']);
    assert.equal(call.message.name, '<b>Zoë</b>');
    await bench.page.waitForFunction(() => document.querySelector('#greet-msg').textContent !== '');
    assert.equal(await bench.page.textContent('#greet-msg'), "Hello, <b>Zoë</b>! You've been greeted from C++!");
    assert.equal(await bench.page.evaluate(() => location.pathname), '/', 'the form did not navigate');
  });

  it('hands its logo links to the system opener', async () => {
    const bench = env.bench;
    bench.reset();
    await bench.goto(env.server.origin + '/');
    const pages = bench.page.context().pages().length;
    await bench.page.click('img.logo.shell');
    const open = await bench.waitForGroupCall('Shell', 'open');
    assert.match(open.message.message.path, /^https:\/\//);
    assert.equal(await bench.page.evaluate(() => location.pathname), '/');
    assert.equal(bench.page.context().pages().length, pages, 'no window was opened');
  });
});
