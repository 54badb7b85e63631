// The greet round trip on the Windows path, as far as a page can time it: the page's invoke, the
// message shim with its token, and the answer script run in the page, once as the host sends a
// script for one document (through the shim's document guard) and once as a bare script. The
// host's side is played in the page itself, so that no process boundary of the test bench adds
// its noise: a posted text is answered at once by compiling and running the answer script, as
// the engine compiles every script that the host runs. Prints the figures of both ways and their
// ratio, from blocks of calls taken in turns in one run.
//
//   LUMIVAR_DEV_TOOL=build/release/host/lumivar-dev ORIEL_PROTOCOL=... \
//     node tests/page/round_trip.bench.mjs [CALLS_PER_BLOCK] [BLOCKS]
import { Bench, launchBrowser, loadScripts, ScriptBuilder, startServer } from './harness.mjs';

const calls = Number(process.argv[2] || 500);
const blocks = Number(process.argv[3] || 20);
const marker = 4294967295;

const scripts = loadScripts();
const builder = new ScriptBuilder();
const server = await startServer();
const browser = await launchBrowser();
try {
  const bench = await Bench.open(browser, { scripts, builder });
  await bench.goto(server.set('/round-trip.html', '<!doctype html><p>round trip</p>'));
  const value = "Hello, Zoë! You've been greeted from C++!";
  const bare = await builder.build({ kind: 'callback', id: marker, value });
  const document = await bench.page.evaluate(() => window.__orielTestDocument);
  const guarded = await builder.build({ kind: 'callback', id: marker, value, document });

  const times = await bench.page.evaluate(async ([g, templates, marker, calls, blocks]) => {
    let template = templates[0];
    window.__orielTestSink = (text) => {
      const message = JSON.parse(text);
      if (message.cmd !== 'greet') return;
      (0, eval)(template.split(String(marker)).join(String(message.callback)));
    };
    const O = window[g];
    const out = { guarded: [], bare: [] };
    for (let block = 0; block < blocks * 2; block++) {
      const way = block % 2 === 0 ? 'guarded' : 'bare';
      template = way === 'guarded' ? templates[0] : templates[1];
      const start = performance.now();
      for (let i = 0; i < calls; i++) await O.core.invoke('greet', { name: 'Zoë' });
      out[way].push(((performance.now() - start) * 1000) / calls);
    }
    window.__orielTestSink = undefined;
    return out;
  }, [scripts.pageNames.globalObject, [guarded, bare], marker, calls, blocks]);

  const median = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  };
  const g = median(times.guarded);
  const b = median(times.bare);
  console.log(`greet round trip in the page, ${blocks} blocks of ${calls} calls each way, taken in turns`);
  console.log(`  for one document (document guard): median ${g.toFixed(1)} us per call`);
  console.log(`  bare script:                        median ${b.toFixed(1)} us per call`);
  console.log(`  ratio guarded / bare: ${(g / b).toFixed(3)}`);
  console.log(`  block medians spread: guarded ${Math.min(...times.guarded).toFixed(1)}..${Math.max(...times.guarded).toFixed(1)}, ` +
    `bare ${Math.min(...times.bare).toFixed(1)}..${Math.max(...times.bare).toFixed(1)} us`);
} finally {
  await browser.close();
  await server.close();
  builder.close();
}
