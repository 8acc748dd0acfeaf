// Builds the bench page with the front end's Vite and reads its figures from Chromium.
import console from 'node:console';
import { readFileSync } from 'node:fs';
import process from 'node:process';
import { benchFigures, withBenchPage } from './page.mjs';

const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
let failed = false;
// Other work on the machine moves every figure here; the load at both ends says how much.
const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
const loadAtStart = loadAverage();
// `bash bench/notes-list.sh 50000 worker` narrows a run (sizes, placements) for repeated runs of one case.
const [countsArgument, placementsArgument] = process.argv.slice(2);
const query = new URLSearchParams();
if (countsArgument) query.set('counts', countsArgument);
if (placementsArgument) query.set('placements', placementsArgument);
await withBenchPage(query.size > 0 ? `?${query}` : '', async (page, browser, url) => {
  await page.goto(url);
  const value = await benchFigures(page);
  console.log(`Chromium ${browser.version()}, load average ${loadAtStart} at the start, ${loadAverage()} at the end`);
  for (const figure of value) {
    const peer = figure.placement === 'page';
    console.log(`${figure.count} items, index in the ${figure.placement}${figure.runsIn === figure.placement ? '' : ` (asked for, but ran in the ${figure.runsIn})`}${peer ? ' (the peer)' : ''}`);
    console.log(`  first build, in slices    ${ms(figure.slicedMs)} total, ${figure.slices} slices, longest slice ${ms(figure.longestSliceMs)}, longest page stall ${ms(figure.longestGapMs)}`);
    console.log(`  page heap after the build ${figure.heapMb.toFixed(0).padStart(7)} MB`);
    console.log(`  query index  p50 ${ms(figure.search.p50)}  p95 ${ms(figure.search.p95)}`);
    console.log(`  query scan   p50 ${ms(figure.scan.p50)}  p95 ${ms(figure.scan.p95)}  (folded-copy scan)`);
    console.log(`  query list   p50 ${ms(figure.list.p50)}  p95 ${ms(figure.list.p95)}  (the list's search: index, then scan of the rest)`);
    console.log(`  slowest list searches: ${figure.list.slowest}`);
    console.log(`  build in one block        ${ms(figure.blockMs)} until searchable, longest page stall ${ms(figure.blockStallMs)}`);
    console.log(`  update of every item      ${ms(figure.updateMs)} total, longest page stall ${ms(figure.longestUpdateGapMs)}`);
    if (peer) continue;
    const sliceMet = figure.longestSliceMs <= 12.5 && figure.runsIn === 'worker';
    console.log(`  goal: no slice over 12 ms: ${sliceMet ? 'met' : 'missed'}`);
    if (figure.count === 50_000) {
      // The user waits for the list's whole search, not for the index alone.
      const queryMet = figure.list.p95 < 20;
      console.log(`  goal: p95 list search under 20 ms at 50,000 items: ${queryMet ? 'met' : 'missed'}`);
      failed ||= !queryMet;
    }
    failed ||= !sliceMet;
  }
});
process.exitCode = failed ? 1 : 0;
