// One IPC round trip of the desktop program (a small JSON call, and a call with a 1 MiB raw body
// echoed back) measured beside a plain fetch of a static asset from the application scheme, in
// alternating rounds in the same page. IPC_BENCH_CALLS and IPC_BENCH_BIG_CALLS set the calls per
// sample (default 40 and 4).
import process from 'node:process';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { launchApp, startDisplay } from '../../tests/e2e/harness.mjs';

const calls = Number(process.env.IPC_BENCH_CALLS || 40);
const bigCalls = Number(process.env.IPC_BENCH_BIG_CALLS || 4);
const rounds = Number(process.env.BENCH_ROUNDS || 5);

// Each measurement is its own script so that none runs into the driver's script timeout.
const timing = `
  const [count, kind] = [arguments[0], arguments[1]];
  const ipc = window.__TESSELLARIUM_INTERNALS__;
  const big = new Uint8Array(1 << 20).map((_, i) => i & 255);
  const bodies = {
    asset: async () => { await (await fetch('app://localhost/version.json')).text(); },
    json: () => ipc.invoke('test_echo', { note: 'round trip', n: 1 }),
    raw: async () => {
      const back = await ipc.invoke('test_echo', big);
      if (back.byteLength !== big.length) throw new Error('short echo');
    },
  };
  const body = bodies[kind];
  for (let i = 0; i < Math.min(5, count); i++) await body();
  const start = performance.now();
  for (let i = 0; i < count; i++) await body();
  return (performance.now() - start) / count;`;

const display = await startDisplay();
let run;
try {
  run = await launchApp({ display: display.display, binary: process.env.IPC_BENCH_BINARY });
  const driver = run.webdriver;
  await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  const sample = (kind, count) => () => driver.evaluate(timing, count, kind);
  const json = await alternate(rounds, sample('json', calls), sample('asset', calls));
  reportFigure({ figure: 'JSON call round trip vs static asset fetch', unit: 'ms', ...json });
  const raw = await alternate(rounds, sample('raw', bigCalls), sample('asset', bigCalls));
  reportFigure({ figure: '1 MiB raw-body call round trip vs static asset fetch', unit: 'ms', ...raw });
} finally {
  if (run) await run.cleanup();
  await display.stop();
}
