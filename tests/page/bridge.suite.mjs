// Requests from the page to the shell: message shapes, one-shot callbacks, the queue before the
// bridge entry exists, the page globals, the mouse texts.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { Bench, inProtocol, loadScripts, pause, protocol, setup, text as shellText } from './harness.mjs';

const env = setup();

const blankPage = () => env.server.set('/blank.html', '<!doctype html><title>blank</title><body><p>page</p></body>');

// Runs a statement with the global script object as O, without waiting for what it returns.
function run(bench, statement) {
  return bench.page.evaluate(`((O) => { ${statement}; })(window[${JSON.stringify(bench.names.globalObject)}])`);
}

const ID = Symbol('any callback number');

// Compares a posted value with an expectation in which ID stands for any unsigned 32-bit number.
function matches(actual, expected) {
  if (expected === ID) return Number.isInteger(actual) && actual >= 0 && actual < 2 ** 32;
  if (Array.isArray(expected)) {
    return Array.isArray(actual) && actual.length === expected.length && expected.every((e, i) => matches(actual[i], e));
  }
  if (expected && typeof expected === 'object') {
    if (!actual || typeof actual !== 'object' || Array.isArray(actual)) return false;
    const keys = Object.keys(expected);
    return keys.length === Object.keys(actual).length && keys.every((k) => k in actual && matches(actual[k], expected[k]));
  }
  return Object.is(actual, expected);
}

// The shared page, answering as told.
function shared(answers) {
  env.bench.reset(answers);
  return env.bench;
}

describe('page globals', () => {
  it('defines the shim, post function, window list, pattern, entry, global object and invoke', async () => {
    const bench = shared();
    await bench.goto(blankPage());
    const facts = await bench.page.evaluate((n) => {
      const property = (name) => Object.getOwnPropertyDescriptor(window, name) || {};
      return {
        shimFrozen: Object.isFrozen(window[n.messageShim]),
        shimWritable: property(n.messageShim).writable,
        shimFunction: typeof window[n.messageShim].postMessage,
        postWritable: property(n.postMessage).writable,
        list: JSON.parse(JSON.stringify(window[n.windowList])),
        pattern: window[n.pattern].pattern,
        patternFrozen: Object.isFrozen(window[n.pattern]),
        patternWritable: property(n.pattern).writable,
        entryFrozen: Object.isFrozen(window[n.bridgeEntry]),
        entryWritable: property(n.bridgeEntry).writable,
        globalWritable: property(n.globalObject).writable,
        invokeWritable: property(n.invoke).writable,
        namespaces: Object.keys(window[n.globalObject]).sort(),
        core: Object.keys(window[n.globalObject].core).sort(),
        sameInvoke: window[n.globalObject].invoke === window[n.globalObject].core.invoke,
        // Nothing froze the base object prototype: pages may extend it.
        prototypeExtensible: (() => {
          Object.prototype.__orielProbe = 1;
          const ok = ({}).__orielProbe === 1;
          delete Object.prototype.__orielProbe;
          return ok;
        })(),
      };
    }, bench.names);
    assert.deepEqual(facts, {
      shimFrozen: true,
      shimWritable: false,
      shimFunction: 'function',
      postWritable: false,
      list: { windows: [{ label: 'main' }], current: { label: 'main' } },
      pattern: 'brownfield',
      patternFrozen: true,
      patternWritable: false,
      entryFrozen: true,
      entryWritable: false,
      globalWritable: true,
      invokeWritable: true,
      namespaces: ['app', 'cli', 'clipboard', 'core', 'dialog', 'event', 'fileSourceUrl', 'fs', 'globalShortcut',
        'http', 'invoke', 'notification', 'os', 'path', 'process', 'registerCallback', 'shell', 'updater', 'window'],
      core: ['fileSourceUrl', 'invoke', 'registerCallback'],
      sameInvoke: true,
      prototypeExtensible: true,
    });
    const source = await bench.page.evaluate((g) => window[g].core.fileSourceUrl('C:\\a b/c#d.png'), bench.names.globalObject);
    assert.equal(source, 'https://asset.localhost/C%3A%5Ca%20b%2Fc%23d.png');
    const custom = await bench.page.evaluate((g) => window[g].fileSourceUrl('x', 'stream'), bench.names.globalObject);
    assert.equal(custom, 'https://stream.localhost/x');
    assert.deepEqual(bench.errors, []);
  });

  it('announces each page load with the page address', async () => {
    const bench = shared();
    const url = blankPage();
    await bench.page.goto(url);
    const notice = (await bench.waitFor((r) => r.message && r.message.cmd === bench.names.pageLoadCommand)).message;
    assert.ok(matches(notice, { url, cmd: bench.names.pageLoadCommand, callback: ID, error: ID }), JSON.stringify(notice));
  });
});

describe('invoke', () => {
  it('sends greet with the callbacks first and answers through one-shot callbacks', async () => {
    const bench = shared({ greet: (m) => ({ resolve: `Hello, ${m.name}! You've been greeted from C++!` }) });
    await bench.goto(blankPage());
    const name = 'Zoë "quoted" \\ back\nline \u2028 </script>';
    const reply = await bench.page.evaluate(
      ([g, name]) => window[g].core.invoke('greet', { name }), [bench.names.globalObject, name]);
    assert.equal(reply, `Hello, ${name}! You've been greeted from C++!`);

    const sent = (await bench.waitFor((r) => r.message && r.message.cmd === 'greet')).text;
    const message = JSON.parse(sent);
    assert.deepEqual(Object.keys(message), ['cmd', 'callback', 'error', 'name']);
    const left = await bench.page.evaluate(([prefix, ids]) => ids.map((id) => prefix + id in window), [protocol.callbackPrefix, [message.callback, message.error]]);
    assert.deepEqual(left, [false, false], 'both callbacks are gone after the answer');
  });

  it('rejects with the error answer and removes both callbacks', async () => {
    const refusal = shellText('commandNotFound', { name: 'Greet' });
    const bench = shared({ Greet: () => ({ reject: refusal }) });
    await bench.goto(blankPage());
    const outcome = await bench.page.evaluate((g) => window[g].invoke('Greet', {}).then(
      () => 'resolved', (e) => e), bench.names.globalObject);
    assert.equal(outcome, refusal);
    const message = (await bench.waitFor((r) => r.message && r.message.cmd === 'Greet')).message;
    const left = await bench.page.evaluate(([prefix, ids]) => ids.map((id) => prefix + id in window), [protocol.callbackPrefix, [message.callback, message.error]]);
    assert.deepEqual(left, [false, false]);
    // A second answer to the same call finds nothing and only warns.
    await bench.evaluate(bench.page.mainFrame(), await env.builder.build({ kind: 'callback', id: message.callback, value: 1 }));
    assert.ok(bench.console.some((c) => c.type === 'warning' && c.text.includes(String(message.callback))));
  });

  it('lets argument members named cmd, callback or error replace the bridge members', async () => {
    const bench = shared();
    await bench.goto(blankPage());
    await run(bench, "O.invoke('greet', { cmd: 'other', callback: 7, error: 8, name: 'n' })");
    const message = (await bench.waitFor((r) => r.message && r.message.cmd === 'other')).message;
    assert.deepEqual(message, { cmd: 'other', callback: 7, error: 8, name: 'n' });
  });

  it('refuses a command that is neither text nor object, sending nothing', async () => {
    const bench = shared();
    await bench.goto(blankPage());
    await bench.waitFor((r) => r.message && r.message.cmd === bench.names.pageLoadCommand);
    bench.clear();
    const outcomes = await bench.page.evaluate(async ([g, i]) => {
      const results = [];
      for (const bad of [42, undefined, null, true]) {
        results.push(await window[i](bad).then(() => 'resolved', (e) => `${e.constructor.name}: ${e.message}`));
      }
      results.push(await window[g].invoke(42).then(() => 'resolved', (e) => `${e.constructor.name}: ${e.message}`));
      return results;
    }, [bench.names.globalObject, bench.names.invoke]);
    assert.deepEqual(outcomes, Array(5).fill(`Error: ${shellText('invalidArgumentType')}`));
    await pause(100);
    assert.deepEqual(bench.messages(), []);
  });

  it('refuses a request longer than the shell reads before posting it, with the shell\'s text', async () => {
    // The limit counts the posted text's UTF-8 bytes, as the shell counts what it receives. The
    // caller's own callback members fix the text, so each size is known exactly.
    const LIMIT = 16 * 1024 * 1024;
    const text = (name) => JSON.stringify({ cmd: 'greet', callback: 1, error: 2, name });
    const overhead = Buffer.byteLength(text(''));
    const cases = [
      // [unit, count, posted]
      ['x', LIMIT - overhead, true],
      ['x', LIMIT - overhead + 1, false],
      ['\u00e9', Math.floor((LIMIT - overhead) / 2) + 1, false], // two bytes each: fewer units than the limit
      ['\u20ac', Math.floor((LIMIT - overhead) / 3), true],
      ['\u20ac', Math.floor((LIMIT - overhead) / 3) + 1, false],
      ['\u{1F600}', Math.floor((LIMIT - overhead) / 4) + 1, false], // a surrogate pair, four bytes
      ['\ud800', Math.floor((LIMIT - overhead) / 6) + 1, false], // a lone surrogate travels escaped
      ['\n', Math.floor((LIMIT - overhead) / 2) + 1, false],
    ];
    const bench = shared();
    await bench.goto(blankPage());
    const outcomes = await bench.page.evaluate(async ([g, cases]) => {
      // Posted texts are only measured here: the stand-in would copy them to the test.
      const posted = [];
      window.__orielTestSink = (t) => posted.push(new TextEncoder().encode(t).length);
      const callbacks = () => Object.getOwnPropertyNames(window).filter((p) => /^_\d+$/.test(p)).length;
      const results = [];
      try {
        for (const [unit, count] of cases) {
          const before = callbacks();
          const settled = await Promise.race([
            window[g].invoke('greet', { callback: 1, error: 2, name: unit.repeat(count) })
              .then(() => 'resolved', (e) => e),
            new Promise((resolve) => setTimeout(() => resolve('pending'), 50)),
          ]);
          results.push({ settled, posted: posted.splice(0), left: callbacks() - before });
        }
      } finally {
        delete window.__orielTestSink;
      }
      return results;
    }, [bench.names.globalObject, cases]);
    cases.forEach(([unit, count, posted], i) => {
      const size = Buffer.byteLength(text(unit.repeat(count)));
      const expected = posted
        ? { settled: 'pending', posted: [size], left: 2 }
        : { settled: shellText('oversizedMessage', { size, limit: LIMIT }), posted: [], left: 0 };
      assert.deepEqual(outcomes[i], expected, `${JSON.stringify(unit)} x ${count}`);
    });
    assert.deepEqual(bench.errors, []);
  });

  it('takes an object command as the whole request', async () => {
    const bench = shared();
    await bench.goto(blankPage());
    await bench.page.evaluate((i) => { window[i]({ cmd: 'whole', a: 1 }); }, bench.names.invoke);
    const message = (await bench.waitFor((r) => r.message && r.message.cmd === 'whole')).message;
    assert.ok(matches(message, { cmd: 'whole', a: 1, callback: ID, error: ID }));
  });

  it('writes Map values as plain objects', async () => {
    const bench = shared();
    await bench.goto(blankPage());
    await run(bench, "O.invoke('maps', { m: new Map([['a', 1], ['b', new Map([['c', [2]]])]]) })");
    const message = (await bench.waitFor((r) => r.message && r.message.cmd === 'maps')).message;
    assert.deepEqual(message.m, { a: 1, b: { c: [2] } });
  });

  it('queues requests made before the bridge entry exists and sends them in order', async () => {
    // Scripts 1 to 3 as usual; the main script runs with a bridge entry that stays hidden
    // until the test releases it.
    const bench = await Bench.open(env.browser, { scripts: env.scripts, builder: env.builder, install: 3 });
    await bench.page.goto(blankPage());
    await bench.page.evaluate(([main, entry]) => {
      const define = Object.defineProperty;
      let released = false;
      let hidden;
      window.__orielTestRelease = () => { released = true; };
      Object.defineProperty = function (object, key, descriptor) {
        if (object !== window || key !== entry) return define(object, key, descriptor);
        hidden = descriptor.value;
        return define(object, key, { configurable: true, get: () => (released ? hidden : undefined) });
      };
      try {
        new Function(main)();
      } finally {
        Object.defineProperty = define;
      }
    }, [env.scripts.scripts[3], bench.names.bridgeEntry]);
    await run(bench, "O.invoke('first'); O.invoke('second'); O.core.invoke('third')");
    await pause(200);
    assert.deepEqual(bench.messages(), [], 'nothing is sent while the entry is missing');
    await bench.page.evaluate(() => window.__orielTestRelease());
    await bench.waitFor((r) => r.message && r.message.cmd === 'third', 3000);
    const order = bench.messages().map((m) => m.cmd);
    assert.deepEqual(order.filter((c) => c !== bench.names.groupCommand),
      [bench.names.pageLoadCommand, 'first', 'second', 'third']);
    await bench.close();
  });
});

describe('group requests of the global script object', () => {
  const W = (type, payload, label = 'main') => {
    const cmd = payload === undefined ? { type } : { type, payload };
    return ['Window', { cmd: 'manage', data: { label, cmd } }];
  };
  const cases = [
    // App
    ['O.app.getVersion()', ['App', { cmd: 'getAppVersion' }]],
    ['O.app.getName()', ['App', { cmd: 'getAppName' }]],
    ['O.app.getShellVersion()', ['App', { cmd: 'SHELL_VERSION' }]],
    ['O.app.show()', ['App', { cmd: 'show' }]],
    ['O.app.hide()', ['App', { cmd: 'hide' }]],
    // Window queries
    // Every query of the protocol's table has its method, named as the query.
    ...protocol.windowQueries.map((q) => q.name).map((type) => [`O.window.getCurrent().${type}()`, W(type)]),
    ['O.window.currentMonitor()', W('currentMonitor')],
    ['O.window.primaryMonitor()', W('primaryMonitor')],
    ['O.window.availableMonitors()', W('availableMonitors')],
    ["new O.window.AppWindow('other').isVisible()", W('isVisible', undefined, 'other')],
    // Window changes (all refused by the shell, all reachable)
    ...['center', 'maximize', 'unmaximize', 'toggleMaximize', 'minimize', 'unminimize', 'show', 'hide', 'close',
      'setFocus', 'startDragging', 'print'].map((type) => [`O.window.appWindow.${type}()`, W(type)]),
    ['O.window.appWindow.toggleDevtools()', W('__toggleDevtools')],
    ['O.window.appWindow.requestUserAttention(O.window.UserAttentionType.Critical)', W('requestUserAttention', { type: 'Critical' })],
    ['O.window.appWindow.requestUserAttention(null)', W('requestUserAttention', null)],
    ['O.window.appWindow.setTitle("T")', W('setTitle', 'T')],
    ...['setResizable', 'setMaximizable', 'setMinimizable', 'setClosable', 'setDecorations', 'setAlwaysOnTop',
      'setContentProtected', 'setFullscreen', 'setSkipTaskbar', 'setCursorGrab', 'setCursorVisible',
      'setIgnoreCursorEvents'].map((type) => [`O.window.appWindow.${type}(false)`, W(type, false)]),
    ['O.window.appWindow.setSize(new O.window.LogicalSize(10, 20))', W('setSize', { type: 'Logical', data: { width: 10, height: 20 } })],
    ['O.window.appWindow.setMinSize(null)', W('setMinSize', null)],
    ['O.window.appWindow.setMaxSize(new O.window.PhysicalSize(3, 4))', W('setMaxSize', { type: 'Physical', data: { width: 3, height: 4 } })],
    ['O.window.appWindow.setPosition(new O.window.LogicalPosition(1, 2))', W('setPosition', { type: 'Logical', data: { x: 1, y: 2 } })],
    ['O.window.appWindow.setCursorPosition(new O.window.PhysicalPosition(5, 6))', W('setCursorPosition', { type: 'Physical', data: { x: 5, y: 6 } })],
    ['O.window.appWindow.setCursorIcon("wait")', W('setCursorIcon', 'wait')],
    ['O.window.appWindow.setIcon("icons/a.png")', W('setIcon', { icon: 'icons/a.png' })],
    ['O.window.appWindow.setIcon(new Uint8Array([1, 2]))', W('setIcon', { icon: [1, 2] })],
    ["O.window.create('second', { url: 'second.html' })", ['Window', { cmd: 'createWebview', data: { options: { url: 'second.html', label: 'second' } } }]],
    // Shell
    ["O.shell.open('https://example.com/a')", ['Shell', { cmd: 'open', path: 'https://example.com/a' }]],
    ["O.shell.open('https://example.com/a', 'firefox')", ['Shell', { cmd: 'open', path: 'https://example.com/a', with: 'firefox' }]],
    ["new O.shell.Command('ls', ['-l'], { cwd: '/' }).spawn()", ['Shell', { cmd: 'execute', program: 'ls', args: ['-l'], options: { cwd: '/' }, onEventFn: ID }]],
    ["O.shell.Command.sidecar('tool').spawn()", ['Shell', { cmd: 'execute', program: 'tool', args: [], options: { sidecar: true }, onEventFn: ID }]],
    ["new O.shell.Child(7).write('text')", ['Shell', { cmd: 'stdinWrite', pid: 7, buffer: 'text' }]],
    ['new O.shell.Child(7).write(new Uint8Array([9]))', ['Shell', { cmd: 'stdinWrite', pid: 7, buffer: [9] }]],
    ['new O.shell.Child(7).kill()', ['Shell', { cmd: 'killChild', pid: 7 }]],
    // Event
    ["O.event.emit('greeting', { a: 1 })", ['Event', { cmd: 'emit', event: 'greeting', windowLabel: null, payload: { a: 1 } }]],
    ["O.window.getCurrent().emit('greeting')", ['Event', { cmd: 'emit', event: 'greeting', windowLabel: 'main' }]],
    // Notification
    ['O.notification.isPermissionGranted()', ['Notification', { cmd: 'isNotificationPermissionGranted' }]],
    ['O.notification.requestPermission()', ['Notification', { cmd: 'requestNotificationPermission' }]],
    ["O.notification.sendNotification('hi')", ['Notification', { cmd: 'notification', options: { title: 'hi' } }]],
    ["O.notification.sendNotification({ title: 't', body: 'b' })", ['Notification', { cmd: 'notification', options: { title: 't', body: 'b' } }]],
    // Groups that the shell does not carry
    ['O.cli.getMatches()', ['Cli', { cmd: 'cliMatches' }]],
    ["O.clipboard.writeText('x')", ['Clipboard', { cmd: 'writeText', data: 'x' }]],
    ['O.clipboard.readText()', ['Clipboard', { cmd: 'readText', data: null }]],
    ['O.dialog.open({ multiple: true })', ['Dialog', { cmd: 'openDialog', options: { multiple: true } }]],
    ['O.dialog.save()', ['Dialog', { cmd: 'saveDialog', options: {} }]],
    ["O.dialog.message('m')", ['Dialog', { cmd: 'messageDialog', message: 'm' }]],
    ["O.dialog.ask('q', 'T')", ['Dialog', { cmd: 'askDialog', message: 'q', title: 'T', buttonLabels: ['Yes', 'No'] }]],
    ["O.dialog.confirm('q')", ['Dialog', { cmd: 'confirmDialog', message: 'q', buttonLabels: ['Ok', 'Cancel'] }]],
    ["O.fs.readTextFile('a.txt', { dir: O.fs.BaseDirectory.AppData })", ['Fs', { cmd: 'readTextFile', path: 'a.txt', options: { dir: 22 } }]],
    ["O.fs.readBinaryFile('a.bin')", ['Fs', { cmd: 'readFile', path: 'a.bin' }]],
    ["O.fs.writeTextFile('a.txt', 'hé')", ['Fs', { cmd: 'writeFile', path: 'a.txt', contents: [104, 195, 169] }]],
    ["O.fs.writeBinaryFile('a.bin', new Uint8Array([1, 2]))", ['Fs', { cmd: 'writeFile', path: 'a.bin', contents: [1, 2] }]],
    ["O.fs.readDir('d', { recursive: true })", ['Fs', { cmd: 'readDir', path: 'd', options: { recursive: true } }]],
    ["O.fs.createDir('d')", ['Fs', { cmd: 'createDir', path: 'd' }]],
    ["O.fs.removeDir('d')", ['Fs', { cmd: 'removeDir', path: 'd' }]],
    ["O.fs.copyFile('a', 'b')", ['Fs', { cmd: 'copyFile', source: 'a', destination: 'b' }]],
    ["O.fs.removeFile('a')", ['Fs', { cmd: 'removeFile', path: 'a' }]],
    ["O.fs.renameFile('a', 'b')", ['Fs', { cmd: 'renameFile', oldPath: 'a', newPath: 'b' }]],
    ["O.fs.exists('a')", ['Fs', { cmd: 'exists', path: 'a' }]],
    ["O.globalShortcut.register('Ctrl+A', () => {})", ['GlobalShortcut', { cmd: 'register', shortcut: 'Ctrl+A', handler: ID }]],
    ["O.globalShortcut.registerAll(['A', 'B'], () => {})", ['GlobalShortcut', { cmd: 'registerAll', shortcuts: ['A', 'B'], handler: ID }]],
    ["O.globalShortcut.isRegistered('A')", ['GlobalShortcut', { cmd: 'isRegistered', shortcut: 'A' }]],
    ["O.globalShortcut.unregister('A')", ['GlobalShortcut', { cmd: 'unregister', shortcut: 'A' }]],
    ['O.globalShortcut.unregisterAll()', ['GlobalShortcut', { cmd: 'unregisterAll' }]],
    ['O.http.getClient({ maxRedirections: 2 })', ['Http', { cmd: 'createClient', options: { maxRedirections: 2 } }]],
    ["new O.http.Client(5).get('https://example.com/')", ['Http', { cmd: 'httpRequest', client: 5, options: { method: 'GET', url: 'https://example.com/' } }]],
    ['new O.http.Client(5).drop()', ['Http', { cmd: 'dropClient', client: 5 }]],
    ['O.os.platform()', ['Os', { cmd: 'platform' }]],
    ['O.os.version()', ['Os', { cmd: 'version' }]],
    ['O.os.type()', ['Os', { cmd: 'osType' }]],
    ['O.os.arch()', ['Os', { cmd: 'arch' }]],
    ['O.os.tempdir()', ['Os', { cmd: 'tempdir' }]],
    ['O.os.locale()', ['Os', { cmd: 'locale' }]],
    ['O.path.appDataDir()', ['Path', { cmd: 'resolvePath', path: '', directory: 22 }]],
    ["O.path.resolve('a', 'b')", ['Path', { cmd: 'resolve', paths: ['a', 'b'] }]],
    ["O.path.normalize('a/../b')", ['Path', { cmd: 'normalize', path: 'a/../b' }]],
    ["O.path.join('a', 'b')", ['Path', { cmd: 'join', paths: ['a', 'b'] }]],
    ["O.path.dirname('a/b')", ['Path', { cmd: 'dirname', path: 'a/b' }]],
    ["O.path.extname('a.txt')", ['Path', { cmd: 'extname', path: 'a.txt' }]],
    ["O.path.basename('a.txt', '.txt')", ['Path', { cmd: 'basename', path: 'a.txt', ext: '.txt' }]],
    ["O.path.isAbsolute('/a')", ['Path', { cmd: 'isAbsolute', path: '/a' }]],
    ['O.process.exit(3)', ['Process', { cmd: 'exit', exitCode: 3 }]],
    ['O.process.exit()', ['Process', { cmd: 'exit', exitCode: 0 }]],
    ['O.process.relaunch()', ['Process', { cmd: 'relaunch' }]],
  ];

  it('builds each request with the group member and its message', async () => {
    const bench = shared();
    await bench.goto(blankPage());
    await bench.waitFor((r) => r.message && r.message.cmd === bench.names.pageLoadCommand);
    await bench.waitForGroupCall('Notification', 'isNotificationPermissionGranted');
    const failures = [];
    for (const [statement, [group, message]] of cases) {
      bench.clear();
      await run(bench, statement);
      const expected = JSON.parse(JSON.stringify(message).replace('"SHELL_VERSION"', JSON.stringify(bench.names.shellVersionOperation)));
      restoreIds(expected, message);
      let record;
      try {
        record = await bench.waitFor((r) => r.message && r.message[bench.names.groupMember] !== undefined, 3000);
      } catch {
        failures.push(`${statement}: nothing sent`);
        continue;
      }
      const sent = record.message;
      const outer = matches(sent, { cmd: bench.names.groupCommand, callback: ID, error: ID, [bench.names.groupMember]: group, message: sent.message });
      if (!outer || !matches(sent.message, expected)) {
        failures.push(`${statement}: sent ${record.text}`);
      }
      // What the page sends is named in the protocol's table, which the shell decodes by.
      const inner = sent.message || {};
      if (!inProtocol(sent[bench.names.groupMember], inner.cmd, inner.cmd === 'manage' ? inner.data.cmd.type : undefined)) {
        failures.push(`${statement}: ${record.text} names what the protocol's table does not`);
      }
    }
    assert.deepEqual(failures, []);
  });
});

// JSON round trips lose the ID markers; put them back where the original had them.
function restoreIds(copy, original) {
  for (const key of Object.keys(original)) {
    if (original[key] === ID) copy[key] = ID;
    else if (original[key] && typeof original[key] === 'object') restoreIds(copy[key], original[key]);
  }
}

// The document's token: what the shell checks every text by. Only the shim may hold it.
describe('document token', () => {
  it('stays out of the page\'s reach, and every text the shim took waits for it, in order', async () => {
    const bench = shared();
    const url = env.server.set('/token.html', `<!doctype html><script>
      window.__heard = [];
      window.chrome.webview.addEventListener('message', (event) => window.__heard.push(event.data));
      window.chrome.webview.postMessage('{"cmd":"raw"}');
      window[${JSON.stringify(bench.names.messageShim)}].postMessage('{"cmd":"early"}');
      window[${JSON.stringify(bench.names.messageShim)}].postMessage({ cmd: 'not a text' });
    </script><body>page</body>`);
    await bench.goto(url);
    await bench.waitFor((r) => r.message && r.message.cmd === 'early');
    const seen = await bench.page.evaluate(() => ({
      heard: window.__heard,
      refused: window.__orielTestRefused,
      globals: Object.getOwnPropertyNames(window).filter((k) => {
        try {
          return typeof window[k] === 'string' && /^[0-9a-f]{32}$/.test(window[k]);
        } catch {
          return false;
        }
      }),
    }));
    assert.deepEqual(seen, { heard: [], refused: ['{"cmd":"raw"}'], globals: [] });
    // The notice, posted before the token came, still comes first; the text that is not one never.
    const cmds = bench.messages().map((m) => m.cmd).filter((c) => c !== bench.names.groupCommand);
    assert.deepEqual(cmds, [bench.names.pageLoadCommand, 'early']);
  });
});

// What the shell sends one document runs only there: the shim's guard holds the number that came
// with the token, and nothing the page does changes it.
describe('scripts for one document', () => {
  async function deliver(bench, value, document) {
    await bench.evaluate(bench.page.mainFrame(),
      await env.builder.build({ kind: 'callback', id: 4242, value, document }));
  }

  it('runs only with the document\'s own number, which no forged answer or ask replaces', async () => {
    const bench = shared({ ping: () => ({ resolve: 'pong' }) });
    await bench.goto(blankPage());
    const own = await bench.page.evaluate(() => {
      window.__got = [];
      Object.defineProperty(window, '_4242', { value: (v) => window.__got.push(v), configurable: true });
      return window.__orielTestDocument;
    });
    await deliver(bench, 'own', own);
    await deliver(bench, 'other', own + 1);
    // The page forges an answer for another number, and asks with a secret of its own.
    await bench.page.evaluate((n) => {
      window.chrome.webview.dispatchEvent(new MessageEvent('message', { data: 'a'.repeat(64) + String(n + 7) }));
      window.chrome.webview.postMessage('?' + 'b'.repeat(32));
    }, own);
    await pause(20);
    await deliver(bench, 'forged', own + 7);
    await deliver(bench, 'still own', own);
    assert.deepEqual(await bench.page.evaluate(() => window.__got), ['own', 'still own']);
    assert.ok((await bench.page.evaluate(() => window.__orielTestRefused)).includes('?' + 'b'.repeat(32)));
    // The shim kept its token: the page's calls still count.
    assert.equal(await bench.page.evaluate((g) => window[g].invoke('ping'), bench.names.globalObject), 'pong');
  });

  it('runs nothing for the document before in a document back from the back/forward cache', async () => {
    const bench = shared();
    const first = env.server.set('/guard-cached.html', '<!doctype html><p>cached</p>', { cacheable: true });
    const second = env.server.set('/guard-next.html', '<!doctype html><p>next</p>', { cacheable: true });
    await bench.goto(first);
    await bench.page.evaluate(() => {
      window.__got = [];
      Object.defineProperty(window, '_4242', { value: (v) => window.__got.push(v), configurable: true });
    });
    const before = await bench.page.evaluate(() => window.__orielTestDocument);
    await bench.goto(second);
    bench.clear();
    await bench.page.goBack({ waitUntil: 'commit' });
    await bench.waitFor((r) => r.message && r.message.cmd === bench.names.pageLoadCommand);
    const now = await bench.page.evaluate(() => window.__orielTestDocument);
    assert.notEqual(now, before, 'a document back from the cache has a new number');
    await deliver(bench, 'for the document before', before);
    await deliver(bench, 'for this one', now);
    assert.deepEqual(await bench.page.evaluate(() => window.__got), ['for this one']);
  });
});

describe('mouse texts', () => {
  it('posts the left-button and move texts, and nothing for other buttons', async () => {
    const bench = shared();
    await bench.goto(blankPage());
    await bench.page.mouse.move(10, 10);
    await bench.page.mouse.down({ button: 'left' });
    await bench.page.mouse.up({ button: 'left' });
    await bench.page.mouse.down({ button: 'right' });
    await bench.page.mouse.up({ button: 'right' });
    await bench.page.evaluate(() => window.dispatchEvent(new MouseEvent('mousedown', { buttons: 3 })));
    await bench.page.mouse.move(20, 20, { steps: 2 });
    const texts = await bench.page.evaluate(() => window.__orielTestPosted.filter((t) => t.startsWith('__WEBVIEW_')));
    const { leftMouseDown, mouseMove } = bench.names;
    assert.equal(texts.filter((t) => t === leftMouseDown).length, 1);
    assert.ok(texts.filter((t) => t === mouseMove).length >= 2);
    assert.equal(texts[0], mouseMove);
  });
});

describe('WebKit channel', () => {
  it('posts through the script message handler', async () => {
    const webkitScripts = loadScripts('webkit');
    const bench = await Bench.open(env.browser, { scripts: webkitScripts, builder: env.builder, channel: 'webkit' });
    await bench.goto(blankPage());
    const notice = await bench.waitFor((r) => r.message && r.message.cmd === bench.names.pageLoadCommand);
    assert.equal(notice.message.url, env.server.origin + '/blank.html');
    assert.equal(await bench.page.evaluate(() => window.chrome && window.chrome.webview), undefined);
    await bench.close();
  });
});
