// The browser functions that the start-up scripts replace: links that open a new window, drag
// regions, notifications, alert, confirm and print.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { pause, setup, text } from './harness.mjs';

const env = setup();

function shared(answers) {
  env.bench.reset(answers);
  return env.bench;
}

// Lets a test's own page handlers see how the click ended, and keeps every click from
// navigating (the page's listener on window runs after the scripts' listener on the body).
const clickRecorder = `<script>
  window.__clicks = [];
  window.addEventListener('click', (e) => { window.__clicks.push(e.defaultPrevented); e.preventDefault(); });
</script>`;

function openRequests(bench) {
  return bench.groupCalls().filter((c) => c.group === 'Shell' && c.message.cmd === 'open').map((c) => c.message.path);
}

describe('links that open a new window', () => {
  const links = [
    // [id, markup, opened address or null]
    ['https', '<a id="https" target="_blank" href="https://example.com/a?b=1">x</a>', 'https://example.com/a?b=1'],
    ['http', '<a id="http" target="_blank" href="http://example.com/">x</a>', 'http://example.com/'],
    ['mailto', '<a id="mailto" target="_blank" href="mailto:someone@example.com">x</a>', 'mailto:someone@example.com'],
    ['tel', '<a id="tel" target="_blank" href="tel:+4912345">x</a>', 'tel:+4912345'],
    ['upper', '<a id="upper" target="_BLANK" href="https://example.com/u">x</a>', 'https://example.com/u'],
    ['nested', '<a target="_blank" href="https://example.com/n"><span><b id="nested">deep</b></span></a>', 'https://example.com/n'],
    ['relative', '<a id="relative" target="_blank" href="/elsewhere">x</a>', 'ORIGIN/elsewhere'],
    ['ftp', '<a id="ftp" target="_blank" href="ftp://example.com/">x</a>', null],
    ['javascript', '<a id="javascript" target="_blank" href="javascript:void 0">x</a>', null],
    ['nohref', '<a id="nohref" target="_blank">x</a>', null],
    ['self', '<a id="self" target="_self" href="https://example.com/s">x</a>', null],
    ['emptytarget', '<a id="emptytarget" target="" href="https://example.com/e">x</a>', null],
    ['notarget', '<a id="notarget" href="https://example.com/t">x</a>', 'BASE'],
    ['handled', '<a id="handled" target="_blank" href="https://example.com/h" onclick="event.preventDefault()">x</a>', null],
  ];

  for (const [variant, base] of [['without a base target', ''], ['with the base target _blank', '<base target="_blank">']]) {
    it(`sends only links to http, https, mailto and tel that open a new window, ${variant}`, async () => {
      const bench = shared();
      const url = env.server.set('/links.html', `<!doctype html><head>${base}${clickRecorder}</head><body>` +
        links.map((l) => `<p>${l[1]}</p>`).join('') + '</body>');
      await bench.goto(url);
      const failures = [];
      for (const [id, , expected] of links) {
        bench.clear();
        await bench.page.evaluate(() => { window.__clicks.length = 0; });
        await bench.page.click('#' + id);
        let want = expected === 'ORIGIN/elsewhere' ? env.server.origin + '/elsewhere' : expected;
        if (expected === 'BASE') want = base ? 'https://example.com/t' : null;
        if (want) await bench.waitForGroupCall('Shell', 'open', 3000).catch(() => {});
        else await pause(50);
        const opened = openRequests(bench);
        const prevented = await bench.page.evaluate(() => window.__clicks[0]);
        const expectPrevented = want !== null || id === 'handled';
        if (JSON.stringify(opened) !== JSON.stringify(want ? [want] : []) || prevented !== expectPrevented) {
          failures.push(`${id}: opened ${JSON.stringify(opened)}, default prevented ${prevented}`);
        }
      }
      assert.deepEqual(failures, []);
    });
  }
});

describe('drag regions', () => {
  const page = `<!doctype html><body>
    <div id="drag" data-oriel-drag-region style="width:200px;height:60px">drag</div>
    <div data-oriel-drag-region style="width:200px;height:60px"><span id="inner">child</span></div>
    <div id="plain" style="width:200px;height:60px">plain</div>
    <script>
      window.__seen = [];
      document.addEventListener('mousedown', (e) => window.__seen.push(e.target.id));
    </script></body>`;

  function dragTypes(bench) {
    return bench.groupCalls().filter((c) => c.group === 'Window').map((c) => c.message);
  }

  it('starts dragging on a press and toggles maximized on a double click', async () => {
    const bench = shared();
    await bench.goto(env.server.set('/drag.html', page));
    await bench.page.click('#drag');
    await bench.waitForGroupCall('Window', 'manage');
    assert.deepEqual(dragTypes(bench), [{ cmd: 'manage', data: { cmd: { type: 'startDragging' } } }]);

    bench.clear();
    await bench.page.dblclick('#drag');
    await bench.waitFor((r) => r.message && r.message.message && r.message.message.data &&
      r.message.message.data.cmd.type === '__toggleMaximize');
    assert.deepEqual(dragTypes(bench).map((m) => m.data.cmd.type), ['startDragging', '__toggleMaximize']);

    // The presses never reached the page's own listener, nor the shim's on window.
    const seen = await bench.page.evaluate(() => window.__seen);
    assert.deepEqual(seen, []);
    assert.equal(bench.received.filter((r) => r.text === bench.names.leftMouseDown).length, 0);
  });

  it('ignores other buttons, a third click, and elements without the attribute', async () => {
    const bench = shared();
    await bench.goto(env.server.set('/drag.html', page));
    await bench.page.click('#drag', { button: 'right' });
    await bench.page.click('#drag', { button: 'middle' });
    await bench.page.click('#inner');
    await bench.page.click('#plain');
    await bench.page.evaluate(() => {
      document.getElementById('drag').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 3 }));
    });
    await pause(100);
    assert.deepEqual(dragTypes(bench), []);
    const seen = await bench.page.evaluate(() => window.__seen);
    assert.deepEqual(seen, ['drag', 'drag', 'inner', 'plain', 'drag']);
  });
});

describe('notifications', () => {
  const page = () => env.server.set('/notify.html', '<!doctype html><p>n</p>');

  async function permissionAfter(answer) {
    const bench = shared({ 'Notification.isNotificationPermissionGranted': () => answer });
    await bench.goto(page());
    await bench.waitForGroupCall('Notification', 'isNotificationPermissionGranted');
    await pause(50);
    return bench.page.evaluate(() => Notification.permission);
  }

  it('takes the initial permission from the shell: null default, true granted, false denied', async () => {
    assert.equal(await permissionAfter(undefined), 'default', 'before any answer');
    assert.equal(await permissionAfter({ resolve: null }), 'default');
    assert.equal(await permissionAfter({ resolve: true }), 'granted');
    assert.equal(await permissionAfter({ resolve: false }), 'denied');
    assert.equal(await permissionAfter({ reject: text('scopeWindowAndUrl', { label: 'main', url: 'https://x.example/' }) }), 'default');
  });

  it('reports a refused initial query as an unhandled rejection', async () => {
    await permissionAfter({ reject: 'refused' });
    const bench = env.bench;
    await pause(50);
    assert.ok(bench.errors.some((e) => String(e).includes('refused')) ||
      bench.console.some((c) => c.type === 'error' && c.text.includes('refused')), JSON.stringify(bench.console));
  });

  it('keeps the permission read-only for pages', async () => {
    await permissionAfter({ resolve: false });
    const outcome = await env.bench.page.evaluate(() => {
      try {
        Notification.permission = 'granted';
        return 'set';
      } catch (e) {
        return `${e.constructor.name}: ${e.message} / ${Notification.permission}`;
      }
    });
    assert.equal(outcome, `Error: ${text('readonlyProperty')} / denied`);
  });

  it('stores the answer of a permission request', async () => {
    const bench = shared({ 'Notification.requestNotificationPermission': () => ({ resolve: 'denied' }) });
    await bench.goto(page());
    const result = await bench.page.evaluate(async () => {
      let viaCallback = null;
      const answer = await Notification.requestPermission((p) => { viaCallback = p; });
      return [answer, viaCallback, Notification.permission];
    });
    assert.deepEqual(result, ['denied', 'denied', 'denied']);
  });

  it('sends a notification with the title and the frozen options', async () => {
    const bench = shared();
    await bench.goto(page());
    const frozen = await bench.page.evaluate(() => {
      const options = { body: 'b', icon: 'i.png' };
      new Notification('Title', options);
      return Object.isFrozen(options);
    });
    const call = await bench.waitForGroupCall('Notification', 'notification');
    assert.deepEqual(call.message.message, { cmd: 'notification', options: { body: 'b', icon: 'i.png', title: 'Title' } });
    assert.equal(frozen, true);
  });
});

describe('dialogs and printing', () => {
  const page = () => env.server.set('/dialog.html', '<!doctype html><p>d</p>');

  it('alert sends the message and returns at once', async () => {
    const bench = shared();
    await bench.goto(page());
    const returned = await bench.page.evaluate(() => [alert('hello'), alert(), alert(42)]);
    assert.deepEqual(returned, [undefined, undefined, undefined]);
    await bench.waitFor(() => bench.groupCalls().filter((c) => c.group === 'Dialog').length === 3);
    assert.deepEqual(bench.groupCalls().filter((c) => c.group === 'Dialog').map((c) => c.message),
      [{ cmd: 'messageDialog', message: 'hello' }, { cmd: 'messageDialog', message: '' }, { cmd: 'messageDialog', message: '42' }]);
  });

  it('confirm returns the promise of the answer', async () => {
    const bench = shared({ 'Dialog.confirmDialog': (m) => (m.message.message === 'yes?' ? { resolve: true } : { reject: 'refused' }) });
    await bench.goto(page());
    const result = await bench.page.evaluate(async () => {
      const answer = confirm('yes?');
      const refused = confirm('no?');
      return [answer instanceof Promise, Boolean(answer), await answer, await refused.then(() => 'resolved', (e) => e)];
    });
    assert.deepEqual(result, [true, true, true, 'refused']);
  });

  it('leaves print alone unless the user agent names a Mac', async () => {
    const bench = shared();
    await bench.goto(page());
    assert.equal(await bench.page.evaluate(() => /\[native code\]/.test(Function.prototype.toString.call(window.print))), true);

    const cdp = await bench.page.context().newCDPSession(bench.page);
    await cdp.send('Emulation.setUserAgentOverride', { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)' });
    try {
      bench.reset();
      await bench.goto(page());
      await bench.page.evaluate(() => { window.print(); });
      const call = await bench.waitForGroupCall('Window', 'manage');
      assert.deepEqual(call.message.message, { cmd: 'manage', data: { cmd: { type: 'print' } } });
    } finally {
      await cdp.send('Emulation.setUserAgentOverride', { userAgent: '' });
      await cdp.detach();
    }
    await bench.goto(page());
    assert.equal(await bench.page.evaluate(() => navigator.userAgent.includes('Mac')), false);
  });
});
