// Traces one size of the notes-list bench in Chromium and says what its long main-thread tasks
// were made of: garbage collection (scavenges, mark-compact) or script, in which phase of the
// run, and what the heap held afterwards (sampled by allocating function). For the queries, each
// round trip between the page and the index's worker is taken apart: the worker's task (and any
// collection inside it), the page's handling of the answer, and the time the message waited on
// either side; beside them, what V8 compiled on its background threads meanwhile.
//   node bench/notes-list/trace.mjs [count] [worker|page] [trace.json]
import console from 'node:console';
import { writeFileSync } from 'node:fs';
import process from 'node:process';
import { benchFigures, withBenchPage } from './page.mjs';

const count = Number(process.argv[2] ?? 10_000);
const placement = process.argv[3] ?? 'worker';
const traceFile = process.argv[4];
const LONG_TASK_MS = 12;
const CATEGORIES = ['toplevel', 'devtools.timeline', 'blink.user_timing', 'v8', 'v8.execute', 'v8.compile', 'disabled-by-default-v8.compile', 'v8.gc', 'disabled-by-default-v8.gc'];

async function readStream(client, handle) {
  const chunks = [];
  for (;;) {
    const { data, eof, base64Encoded } = await client.send('IO.read', { handle, size: 1 << 22 });
    chunks.push(base64Encoded ? Buffer.from(data, 'base64').toString('utf8') : data);
    if (eof) break;
  }
  await client.send('IO.close', { handle });
  return chunks.join('');
}

// Scavenges and mark-compact pauses under the names Chromium gives them on the main thread.
function gcKind(name) {
  if (name === 'MinorGC' || name === 'V8.GC_SCAVENGER' || name === 'V8.GC_MINOR_MARK_SWEEPER') return 'scavenge';
  if (name === 'MajorGC' || name === 'V8.GC_MARK_COMPACTOR') return 'mark-compact';
  if (name === 'V8.GC_MC_INCREMENTAL' || name === 'V8.GCIncrementalMarking') return 'incremental marking';
  return null;
}

function analyse(events) {
  const names = new Map();
  for (const event of events) if (event.ph === 'M' && event.name === 'thread_name') names.set(`${event.pid}:${event.tid}`, event.args.name);
  const main = [...names].filter(([, name]) => name === 'CrRendererMain').map(([key]) => key);
  const onMain = events.filter((event) => main.includes(`${event.pid}:${event.tid}`) && event.ph === 'X' && typeof event.dur === 'number');
  const phases = events
    .filter((event) => event.cat?.includes('blink.user_timing') && (event.ph === 'b' || event.ph === 'e'))
    .reduce((open, event) => {
      if (event.ph === 'b') open.push({ name: event.name, start: event.ts, end: Infinity });
      else {
        const span = open.findLast((candidate) => candidate.name === event.name && candidate.end === Infinity);
        if (span) span.end = event.ts;
      }
      return open;
    }, []);
  const phaseOf = (ts) => phases.find((span) => ts >= span.start && ts <= span.end)?.name ?? 'other';
  const tasks = onMain.filter((event) => event.name === 'RunTask' || event.name === 'ThreadControllerImpl::RunTask');
  const gc = onMain.filter((event) => gcKind(event.name) !== null);
  const byPhase = new Map();
  for (const task of tasks.filter((event) => event.dur / 1000 > LONG_TASK_MS)) {
    const end = task.ts + task.dur;
    const inside = gc.filter((event) => event.ts >= task.ts && event.ts + event.dur <= end);
    // Nested GC events of the same pause count once: only outermost ones are summed.
    const outer = inside.filter((event) => !inside.some((other) => other !== event && other.ts <= event.ts && other.ts + other.dur >= event.ts + event.dur && other.dur > event.dur));
    const phase = phaseOf(task.ts);
    const entry = byPhase.get(phase) ?? { tasks: 0, taskMs: 0, longestMs: 0, gcMs: {}, longestGcMs: {} };
    entry.tasks += 1;
    entry.taskMs += task.dur / 1000;
    entry.longestMs = Math.max(entry.longestMs, task.dur / 1000);
    for (const event of outer) {
      const kind = gcKind(event.name);
      entry.gcMs[kind] = (entry.gcMs[kind] ?? 0) + event.dur / 1000;
      entry.longestGcMs[kind] = Math.max(entry.longestGcMs[kind] ?? 0, event.dur / 1000);
    }
    byPhase.set(phase, entry);
  }
  // The longest tasks, with what took more than 2 ms inside them.
  const longest = tasks
    .filter((event) => event.dur / 1000 > LONG_TASK_MS)
    .sort((a, b) => b.dur - a.dur)
    .slice(0, 6)
    .map((task) => ({
      phase: phaseOf(task.ts),
      ms: task.dur / 1000,
      inside: onMain
        .filter((event) => event !== task && event.ts >= task.ts && event.ts + event.dur <= task.ts + task.dur && event.dur > 2000)
        .map((event) => `${event.name}${event.args?.data?.functionName ? ` ${event.args.data.functionName}` : ''} ${(event.dur / 1000).toFixed(1)}`)
        .slice(0, 12),
    }));
  const allGc = new Map();
  for (const event of gc) {
    const kind = `${gcKind(event.name)} (${event.name})`;
    const entry = allGc.get(kind) ?? { count: 0, ms: 0, longest: 0 };
    entry.count += 1;
    entry.ms += event.dur / 1000;
    entry.longest = Math.max(entry.longest, event.dur / 1000);
    allGc.set(kind, entry);
  }
  return { byPhase, allGc, longest };
}

// Pairs each message the worker handled in the queries phase with the page's handling of its
// answer (requests go one at a time, so the next message the page handles is the answer).
function queryRoundTrips(events) {
  const names = new Map();
  for (const event of events) if (event.ph === 'M' && event.name === 'thread_name') names.set(`${event.pid}:${event.tid}`, event.args.name);
  const span = events.find((event) => event.cat?.includes('blink.user_timing') && event.ph === 'b' && event.name.startsWith('queries'));
  const spanEnd = span && events.find((event) => event.cat?.includes('blink.user_timing') && event.ph === 'e' && event.name === span.name && event.ts >= span.ts);
  if (!span || !spanEnd) return null;
  const thread = (event) => names.get(`${event.pid}:${event.tid}`);
  const inQueries = events.filter((event) => event.ph === 'X' && typeof event.dur === 'number' && event.ts >= span.ts && event.ts <= spanEnd.ts);
  const handled = (name) => inQueries.filter((event) => thread(event) === name && event.name === 'HandlePostMessage').sort((a, b) => a.ts - b.ts);
  const onWorker = handled('DedicatedWorker thread');
  const onMain = handled('CrRendererMain');
  const workerGc = inQueries.filter((event) => thread(event) === 'DedicatedWorker thread' && (event.name === 'MinorGC' || event.name === 'MajorGC'));
  const trips = [];
  for (const task of onWorker) {
    const end = task.ts + task.dur;
    const answer = onMain.find((event) => event.ts >= end);
    // The page sends the next query while it handles the answer to the last one; the worker may
    // take it up before that handling ends, and then the query did not wait at all.
    const before = onMain.findLast((event) => event.ts <= task.ts);
    if (!answer || !before) continue;
    const gcMs = workerGc.filter((event) => event.ts >= task.ts && event.ts <= end).reduce((sum, event) => sum + event.dur / 1000, 0);
    const toWorkerMs = Math.max(0, task.ts - (before.ts + before.dur)) / 1000;
    trips.push({
      totalMs: toWorkerMs + (answer.ts + answer.dur - task.ts) / 1000,
      toWorkerMs,
      workerMs: task.dur / 1000,
      gcMs,
      toPageMs: (answer.ts - end) / 1000,
      pageMs: answer.dur / 1000,
    });
  }
  const background = new Map();
  for (const event of inQueries) {
    if (thread(event) !== 'ThreadPoolForegroundWorker') continue;
    const kind = event.name === 'V8.TurbofanTask' ? 'TurboFan' : event.name === 'V8.MaglevTask' ? 'Maglev' : null;
    if (kind) background.set(kind, (background.get(kind) ?? 0) + event.dur / 1000);
  }
  return { phaseMs: (spanEnd.ts - span.ts) / 1000, trips, workerGc: workerGc.reduce((sum, event) => sum + event.dur / 1000, 0), workerGcCount: workerGc.length, background };
}

function heapComposition(profile) {
  const bySite = new Map();
  const walk = (node) => {
    const frame = node.callFrame;
    const site = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber + 1}`;
    bySite.set(site, (bySite.get(site) ?? 0) + node.selfSize);
    for (const child of node.children) walk(child);
  };
  walk(profile.head);
  return [...bySite].sort((a, b) => b[1] - a[1]).slice(0, 15);
}

await withBenchPage(`?counts=${count}&placements=${placement}`, async (page, browser, url) => {
  const client = await page.context().newCDPSession(page);
  await client.send('HeapProfiler.enable');
  await client.send('HeapProfiler.startSampling', { samplingInterval: 1 << 16 });
  const finished = new Promise((resolve) => client.once('Tracing.tracingComplete', resolve));
  await client.send('Tracing.start', { transferMode: 'ReturnAsStream', traceConfig: { includedCategories: CATEGORIES, recordMode: 'recordContinuously' } });
  await page.goto(url);
  const figures = await benchFigures(page);
  const heap = await client.send('Runtime.getHeapUsage');
  const { profile } = await client.send('HeapProfiler.stopSampling');
  await client.send('Tracing.end');
  const { stream } = await finished;
  const text = await readStream(client, stream);
  if (traceFile) writeFileSync(traceFile, text);
  const parsed = JSON.parse(text);
  const events = Array.isArray(parsed) ? parsed : parsed.traceEvents;
  const { byPhase, allGc, longest } = analyse(events);
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`Chromium ${browser.version()}, ${count} items, index in the ${placement}`);
  for (const figure of figures) console.log(`  longest slice ${ms(figure.longestSliceMs)} over ${figure.slices} slices; longest page stall ${ms(figure.longestGapMs)}; update stall ${ms(figure.longestUpdateGapMs)}`);
  console.log(`Main-thread tasks over ${LONG_TASK_MS} ms, by phase:`);
  for (const [phase, entry] of byPhase) {
    const gcText = Object.entries(entry.gcMs).map(([kind, value]) => `${kind} ${ms(value)} (longest ${ms(entry.longestGcMs[kind])})`).join(', ') || 'no GC';
    console.log(`  ${phase}: ${entry.tasks} tasks, ${ms(entry.taskMs)}, longest ${ms(entry.longestMs)}; inside them ${gcText}`);
  }
  console.log('Longest main-thread tasks:');
  for (const task of longest) console.log(`  ${ms(task.ms)} in ${task.phase}: ${task.inside.join('; ')}`);
  console.log('All main-thread GC events:');
  for (const [kind, entry] of [...allGc].sort((a, b) => b[1].ms - a[1].ms)) console.log(`  ${kind}: ${entry.count}, ${ms(entry.ms)} total, longest ${ms(entry.longest)}`);
  const trips = queryRoundTrips(events);
  if (trips) {
    const sum = (field) => trips.trips.reduce((total, trip) => total + trip[field], 0);
    console.log(`Query round trips (${trips.trips.length} in ${ms(trips.phaseMs)}): worker ${ms(sum('workerMs'))} (collections ${ms(sum('gcMs'))}), page ${ms(sum('pageMs'))}, waiting to reach the worker ${ms(sum('toWorkerMs'))}, waiting to reach the page ${ms(sum('toPageMs'))}`);
    console.log(`  the worker collected ${trips.workerGcCount} times, ${ms(trips.workerGc)}; background compiling meanwhile: ${[...trips.background].map(([kind, value]) => `${kind} ${ms(value)}`).join(', ') || 'none'}`);
    console.log('  slowest round trips (total: to worker + worker [collections] + to page + page):');
    for (const trip of [...trips.trips].sort((a, b) => b.totalMs - a.totalMs).slice(0, 8))
      console.log(`    ${ms(trip.totalMs)}: ${trip.toWorkerMs.toFixed(1)} + ${trip.workerMs.toFixed(1)} [${trip.gcMs.toFixed(1)}] + ${trip.toPageMs.toFixed(1)} + ${trip.pageMs.toFixed(1)}`);
  }
  console.log(`Heap at the end: ${(heap.usedSize / 2 ** 20).toFixed(0)} MB used of ${(heap.totalSize / 2 ** 20).toFixed(0)} MB; live sampled allocations by site:`);
  for (const [site, bytes] of heapComposition(profile)) console.log(`  ${(bytes / 2 ** 20).toFixed(1).padStart(7)} MB  ${site}`);
});
