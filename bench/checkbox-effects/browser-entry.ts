// Runs in Chromium: the frame cost of the checkbox effects beside canvas-confetti's default burst.
// Every animation-frame callback of the page is timed, whoever asked for it, so both sides are
// measured the same way: the time their own frame work takes, drawing included.
type Recorder = { frames: number[] } | null;

const realNow = performance.now.bind(performance);
const realFrame = window.requestAnimationFrame.bind(window);
let recorder: Recorder = null;
// When set, each frame hands its callbacks a clock 40 ms on from the last, so that an effect runs
// through its whole life in few frames; used only to rank the effects, never to time them.
let fastClock: number | null = null;

window.requestAnimationFrame = (callback: FrameRequestCallback): number =>
  realFrame((stamp) => {
    const given = fastClock === null ? stamp : (fastClock += 40);
    const started = realNow();
    try {
      callback(given);
    } finally {
      recorder?.frames.push(realNow() - started);
    }
  });

function p95(values: number[]): number {
  if (values.length === 0) throw new Error('no frames were drawn');
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(sorted.length * 0.95) - 1)]!;
}

const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / Math.max(1, values.length);

// Loaded after the clock above is in place, since canvas-confetti keeps the frame function it finds.
const [{ playCheckboxEffect }, { CHECKBOX_EFFECTS }, confettiModule] = await Promise.all([
  import('../../web/src/checkboxEffects/engine'),
  import('../../web/src/checkboxEffects/catalogue'),
  import('canvas-confetti'),
]);
const confetti = confettiModule.default;

function box() {
  const size = 18;
  return { left: window.innerWidth / 2 - size / 2, top: window.innerHeight / 2 - size / 2, width: size, height: size };
}

async function playOnce(id: string): Promise<number[]> {
  const frames: number[] = [];
  recorder = { frames };
  try {
    await new Promise<void>((resolve) => playCheckboxEffect(id, box(), { rowWidth: 320, onDone: () => resolve() }));
  } finally {
    recorder = null;
  }
  return frames;
}

declare global {
  interface Window {
    effectIds: string[];
    rankEffects: () => Promise<{ id: string; meanMs: number }[]>;
    effectsP95: (ids: string[]) => Promise<number>;
    confettiP95: () => Promise<number>;
  }
}

window.effectIds = CHECKBOX_EFFECTS.map((effect) => effect.id);

/** Every effect by its mean frame cost, heaviest first, each played through on the fast clock. */
window.rankEffects = async () => {
  fastClock = realNow();
  try {
    const ranked: { id: string; meanMs: number }[] = [];
    for (const { id } of CHECKBOX_EFFECTS) ranked.push({ id, meanMs: mean(await playOnce(id)) });
    return ranked.sort((a, b) => b.meanMs - a.meanMs);
  } finally {
    fastClock = null;
  }
};

/** The 95th percentile frame time over one play of each effect named, one after another. */
window.effectsP95 = async (ids) => {
  const frames: number[] = [];
  for (const id of ids) frames.push(...(await playOnce(id)));
  return p95(frames);
};

// canvas-confetti's ready-made function draws in a worker where it can, out of reach of the page's
// frame clock; a full-window canvas of its own on the main thread is timed like ours. The burst is
// its default one.
const confettiCanvas = document.createElement('canvas');
confettiCanvas.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;pointer-events:none';
document.body.append(confettiCanvas);
const fire = confetti.create(confettiCanvas, { resize: true, useWorker: false });

/** The 95th percentile frame time of one default canvas-confetti burst. */
window.confettiP95 = async () => {
  const frames: number[] = [];
  recorder = { frames };
  try {
    await fire();
  } finally {
    recorder = null;
  }
  return p95(frames);
};
