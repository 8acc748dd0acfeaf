// Builds the bench page with the front end's Vite and measures the item list's search index in
// Chromium, the index in its worker and in the page taking turns, five rounds each by default.
import console from 'node:console';
import process from 'node:process';
import { alternate, median, reportFigure } from '../lib/figure.mjs';
import { withBenchPage } from './page.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? '5');
// `bash bench/notes-list.sh 50000` narrows a run to the sizes given.
const counts = (process.argv[2] ?? '10000,50000').split(',').map(Number);
// The longest main-thread slice of the first build, and the list's search at 50,000 items.
const SLICE_LIMIT_MS = 12;
const LIST_P95_LIMIT_MS = 20;

await withBenchPage('', async (page, browser, url) => {
  await page.goto(url);
  await page.waitForFunction(() => typeof window.notesListMeasure === 'function');
  console.log(`Chromium ${browser.version()}`);
  for (const count of counts) {
    const runs = { worker: [], page: [] };
    const measure = (placement) => async () => {
      const figure = await page.evaluate(([count, placement]) => window.notesListMeasure(count, placement), [count, placement]);
      if (placement === 'worker' && figure.runsIn !== 'worker') throw new Error(`the index was asked for in its worker but ran in the ${figure.runsIn}`);
      runs[placement].push(figure);
      return 0;
    };
    await alternate(rounds, measure('worker'), measure('page'));
    const of = (placement, pick) => runs[placement].map(pick);
    const worker = runs.worker;
    console.log(`${count} items: page heap after the build ${median(of('worker', (figure) => figure.heapMb)).toFixed(0)} MB (worker), ${median(of('page', (figure) => figure.heapMb)).toFixed(0)} MB (page)`);
    // The first build in slices beside the same index built in one block: the longest time the page
    // cannot answer in each, and the longest slice against its own limit.
    reportFigure({
      figure: `${count} items: longest slice of the first build vs one-block stall`,
      unit: 'ms',
      ours: worker.map((figure) => figure.longestSliceMs),
      peer: worker.map((figure) => figure.blockStallMs),
      limit: SLICE_LIMIT_MS,
    });
    reportFigure({
      figure: `${count} items: page stall of the first build, worker vs page`,
      unit: 'ms',
      ours: of('worker', (figure) => figure.longestGapMs),
      peer: of('page', (figure) => figure.longestGapMs),
    });
    reportFigure({
      figure: `${count} items: query p50, index vs scan`,
      unit: 'ms',
      ours: worker.map((figure) => figure.search.p50),
      peer: worker.map((figure) => figure.scan.p50),
    });
    reportFigure({
      figure: `${count} items: list search p95 vs scan`,
      unit: 'ms',
      ours: worker.map((figure) => figure.list.p95),
      peer: worker.map((figure) => figure.scan.p95),
      limit: count === 50_000 ? LIST_P95_LIMIT_MS : undefined,
    });
    reportFigure({
      figure: `${count} items: page stall of an update of every item, worker vs page`,
      unit: 'ms',
      ours: of('worker', (figure) => figure.longestUpdateGapMs),
      peer: of('page', (figure) => figure.longestUpdateGapMs),
    });
  }
});
