// Reads a Chromium performance trace taken while keys were typed and says, per key, what the
// renderer's main thread did from the key's keydown to the end of the frame that shows it: script,
// style, layout (and how much of that layout script forced), paint and the rest, and how long the
// thread sat idle in between, waiting for the display's next frame. A measure that ends in a
// requestAnimationFrame callback counts that wait too, up to a whole frame (16.7 ms at 60 Hz) even
// for a key that costs nothing; the busy time is what the key itself costs.

export const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'v8', 'blink.user_timing'];

const STYLE = new Set(['UpdateLayoutTree', 'RecalculateStyles', 'ParseAuthorStyleSheet']);
const LAYOUT = new Set(['Layout', 'IntersectionObserverController::computeIntersections', 'ComputeIntersections']);
const PAINT = new Set(['PrePaint', 'Paint', 'PaintImage', 'Layerize', 'Commit', 'UpdateLayer', 'UpdateLayerTree', 'CompositeLayers', 'UpdateLayers']);
// An event's own time outside listeners is the browser's handling of it, such as editing the text.
const INPUT = new Set(['EventDispatch', 'HitTest']);
const SCRIPT = new Set(['FunctionCall', 'TimerFire', 'FireAnimationFrame', 'RunMicrotasks', 'EvaluateScript', 'v8.run', 'v8.callFunction', 'V8.Execute', 'XHRReadyStateChange']);
const GC = new Set(['MinorGC', 'MajorGC', 'V8.GC_SCAVENGER', 'V8.GCScavenger', 'V8.GCIncrementalMarking', 'V8.GCFinalizeMC', 'BlinkGC.AtomicPhase', 'V8.GC_MC_BACKGROUND_EVACUATE_COPY']);
// The main frame's update ends in a commit to the compositor; without one (nothing to show), the paint ends it.
const FRAME_END = new Set(['Commit']);

const kindOf = (name) => (STYLE.has(name) ? 'style' : LAYOUT.has(name) ? 'layout' : PAINT.has(name) ? 'paint' : INPUT.has(name) ? 'input' : SCRIPT.has(name) ? 'script' : GC.has(name) || name.startsWith('V8.GC') ? 'gc' : null);

/** Complete events of one thread: 'X' events as they are, 'B'/'E' pairs joined. */
function completeEvents(events) {
  const result = [];
  const open = [];
  for (const event of events) {
    if (event.ph === 'X' && typeof event.dur === 'number') result.push(event);
    else if (event.ph === 'B') open.push(event);
    else if (event.ph === 'E') {
      const begin = open.pop();
      if (begin) result.push({ ...begin, ph: 'X', dur: event.ts - begin.ts });
    }
  }
  return result.sort((left, right) => left.ts - right.ts || right.dur - left.dur);
}

/** The main thread's time in [from, to) by kind, each microsecond counted once, at its innermost known kind. */
function busyBetween(events, from, to) {
  const totals = { input: 0, script: 0, style: 0, layout: 0, forcedLayout: 0, paint: 0, gc: 0, other: 0 };
  // Self time: an event's time less its children's, charged to the nearest enclosing event of a known kind.
  const stack = [];
  const charge = (entry, amount) => {
    if (amount <= 0) return;
    totals[entry.kind ?? 'other'] += amount;
    if (entry.kind === 'layout' && entry.underScript) totals.forcedLayout += amount;
  };
  const close = (until) => {
    while (stack.length > 0 && stack[stack.length - 1].end <= until) {
      const entry = stack.pop();
      charge(entry, Math.min(entry.end, to) - Math.max(entry.cursor, from));
      const parent = stack[stack.length - 1];
      if (parent) parent.cursor = entry.end;
    }
  };
  for (const event of events) {
    const end = event.ts + event.dur;
    if (end <= from) continue;
    if (event.ts >= to) break;
    close(event.ts);
    const parent = stack[stack.length - 1];
    if (parent) {
      charge(parent, Math.min(event.ts, to) - Math.max(parent.cursor, from));
      parent.cursor = event.ts;
    }
    const own = kindOf(event.name);
    stack.push({
      end: Math.min(end, parent ? parent.end : end),
      cursor: event.ts,
      kind: own ?? parent?.kind ?? null,
      underScript: own === 'layout' ? Boolean(parent && (parent.kind === 'script' || parent.kind === 'input' || parent.underScript)) : Boolean(parent?.underScript),
    });
  }
  close(Infinity);
  const busy = totals.input + totals.script + totals.style + totals.layout + totals.paint + totals.gc + totals.other;
  return { ...totals, busy };
}

/**
 * Per key typed: {span, busy, idle, input, script, style, layout, forcedLayout, paint, gc, other}, in
 * milliseconds, from the keydown's dispatch to the end of the first frame committed after it.
 */
export function keyCosts(traceEvents) {
  const keydowns = traceEvents.filter((event) => event.name === 'EventDispatch' && event.args?.data?.type === 'keydown');
  if (keydowns.length === 0) return [];
  // The renderer thread that ran the keydowns is the page's main thread.
  const { pid, tid } = keydowns[0];
  const events = completeEvents(traceEvents.filter((event) => event.pid === pid && event.tid === tid));
  const downs = completeEvents(keydowns.filter((event) => event.pid === pid && event.tid === tid));
  const frameEnds = events.filter((event) => FRAME_END.has(event.name)).map((event) => event.ts + event.dur);
  const costs = [];
  for (let index = 0; index < downs.length; index += 1) {
    const start = downs[index].ts;
    const handled = start + downs[index].dur;
    const next = downs[index + 1]?.ts ?? Infinity;
    const frameEnd = frameEnds.find((end) => end > handled);
    if (frameEnd === undefined || frameEnd > next) continue;
    const totals = busyBetween(events, start, frameEnd);
    const span = frameEnd - start;
    const inMs = Object.fromEntries(Object.entries(totals).map(([key, value]) => [key, value / 1000]));
    costs.push({ ...inMs, span: span / 1000, idle: (span - totals.busy) / 1000 });
  }
  return costs;
}
