// One IPC round trip of the desktop program (a small JSON call, and a call with a 1 MiB raw body
// echoed back) measured beside a plain fetch of a static asset from the application scheme, all in
// the same page of the same run. The ratios against the asset fetch are the figures.
import { launchApp, startDisplay } from '../../tests/e2e/harness.mjs';

const rounds = Number(process.env.IPC_BENCH_ROUNDS || 200);
const bigRounds = Number(process.env.IPC_BENCH_BIG_ROUNDS || 10);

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
  run = await launchApp({ display: display.display });
  const driver = run.webdriver;
  await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  const asset = await driver.evaluate(timing, rounds, 'asset');
  const json = await driver.evaluate(timing, rounds, 'json');
  const raw = await driver.evaluate(timing, bigRounds, 'raw');
  const ms = (value) => `${value.toFixed(3)} ms`.padStart(12);
  console.log(`static asset fetch from the app scheme (${rounds} rounds): ${ms(asset)}`);
  console.log(`JSON call round trip (${rounds} rounds):                 ${ms(json)}   ratio to asset fetch ${(json / asset).toFixed(2)}`);
  console.log(`1 MiB raw-body call round trip (${bigRounds} rounds):       ${ms(raw)}   ratio to asset fetch ${(raw / asset).toFixed(2)}`);
} finally {
  if (run) await run.cleanup();
  await display.stop();
}
