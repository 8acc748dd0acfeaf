// A stand-in for the 2D canvas `filter` property on web engines that have none (WebKitGTK): the
// drawing library darkens pictures and dark exports through it. Only the functions the library and
// the drawing export use are understood: invert, hue-rotate and saturate.

export type FilterStep = { kind: 'invert' | 'saturate'; amount: number } | { kind: 'hue-rotate'; degrees: number };

const AMOUNT = /^(\d+(?:\.\d+)?|\.\d+)(%?)$/;
const ANGLE = /^(\d+(?:\.\d+)?|\.\d+)(deg|rad|grad|turn)$/;
const TO_DEGREES: Record<string, number> = { deg: 1, rad: 180 / Math.PI, grad: 0.9, turn: 360 };

/**
 * The steps of a filter text: [] for "none", null for anything not understood (which leaves the
 * current filter as it was). Amounts are numbers or percentages and never negative; angles carry a
 * unit, or are a bare 0.
 */
export function parseFilter(text: string): FilterStep[] | null {
  const trimmed = text.trim();
  if (trimmed === 'none') return [];
  const calls = [...trimmed.matchAll(/([a-z-]+)\(\s*([^()\s]*)\s*\)\s*/gy)];
  if (calls.length === 0 || calls.map((call) => call[0]).join('').trim() !== trimmed) return null;
  const steps: FilterStep[] = [];
  for (const [, name, argument = ''] of calls) {
    if (name === 'hue-rotate') {
      const angle = ANGLE.exec(argument);
      if (angle) steps.push({ kind: 'hue-rotate', degrees: Number(angle[1]) * TO_DEGREES[angle[2]!]! });
      else if (argument === '0') steps.push({ kind: 'hue-rotate', degrees: 0 });
      else return null;
    } else if (name === 'invert' || name === 'saturate') {
      const amount = AMOUNT.exec(argument);
      if (!amount) return null;
      steps.push({ kind: name, amount: Number(amount[1]) / (amount[2] === '%' ? 100 : 1) });
    } else return null;
  }
  return steps;
}

type Matrix = readonly [number, number, number, number, number, number, number, number, number];

function hueMatrix(degrees: number): Matrix {
  const cos = Math.cos((degrees * Math.PI) / 180);
  const sin = Math.sin((degrees * Math.PI) / 180);
  return [
    0.213 + cos * 0.787 - sin * 0.213, 0.715 - cos * 0.715 - sin * 0.715, 0.072 - cos * 0.072 + sin * 0.928,
    0.213 - cos * 0.213 + sin * 0.143, 0.715 + cos * 0.285 + sin * 0.14, 0.072 - cos * 0.072 - sin * 0.283,
    0.213 - cos * 0.213 - sin * 0.787, 0.715 - cos * 0.715 + sin * 0.715, 0.072 + cos * 0.928 + sin * 0.072,
  ];
}

function saturateMatrix(s: number): Matrix {
  return [
    0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s,
  ];
}

const clamp = (value: number) => (value < 0 ? 0 : value > 255 ? 255 : value);

/** Applies the steps to RGBA pixels in place; transparent pixels are left alone. */
export function filterPixels(data: Uint8ClampedArray, steps: readonly FilterStep[]): void {
  const matrices = steps.map((step) => (step.kind === 'invert' ? Math.min(step.amount, 1) : step.kind === 'hue-rotate' ? hueMatrix(step.degrees) : saturateMatrix(step.amount)));
  for (let at = 0; at < data.length; at += 4) {
    if (data[at + 3] === 0) continue;
    let r = data[at]!;
    let g = data[at + 1]!;
    let b = data[at + 2]!;
    for (const step of matrices) {
      if (typeof step === 'number') {
        r = r * (1 - 2 * step) + 255 * step;
        g = g * (1 - 2 * step) + 255 * step;
        b = b * (1 - 2 * step) + 255 * step;
      } else {
        const [m0, m1, m2, m3, m4, m5, m6, m7, m8] = step;
        [r, g, b] = [clamp(m0 * r + m1 * g + m2 * b), clamp(m3 * r + m4 * g + m5 * b), clamp(m6 * r + m7 * g + m8 * b)];
      }
    }
    data[at] = r;
    data[at + 1] = g;
    data[at + 2] = b;
  }
}

export const MOST_SCRATCH_PIXELS = 4_194_304;

/**
 * The scratch size an image is filtered at: its size on screen, at most its source size, each side
 * at least 1, and scaled down evenly when the area would pass the limit.
 */
export function scratchSize(screenWidth: number, screenHeight: number, sourceWidth: number, sourceHeight: number): { width: number; height: number } {
  let width = Math.max(1, Math.round(Math.min(Math.abs(screenWidth), sourceWidth)));
  let height = Math.max(1, Math.round(Math.min(Math.abs(screenHeight), sourceHeight)));
  if (width * height > MOST_SCRATCH_PIXELS) {
    const scale = Math.sqrt(MOST_SCRATCH_PIXELS / (width * height));
    width = Math.max(1, Math.floor(width * scale));
    height = Math.max(1, Math.floor(height * scale));
  }
  return { width, height };
}

/** Whether this engine's 2D canvas lacks `filter`, so the stand-in is needed. */
export function lacksCanvasFilter(): boolean {
  return typeof CanvasRenderingContext2D !== 'undefined' && !('filter' in CanvasRenderingContext2D.prototype);
}

type FilterState = { text: string; steps: FilterStep[]; saved: Array<{ text: string; steps: FilterStep[] }> };
const states = new WeakMap<CanvasRenderingContext2D, FilterState>();
const stateOf = (context: CanvasRenderingContext2D): FilterState => {
  let state = states.get(context);
  if (!state) states.set(context, (state = { text: 'none', steps: [], saved: [] }));
  return state;
};

type Source = CanvasImageSource & { width?: number | SVGAnimatedLength; height?: number | SVGAnimatedLength; naturalWidth?: number; naturalHeight?: number; videoWidth?: number };

function sourceSize(image: Source): { width: number; height: number } | null {
  const width = image.naturalWidth ?? image.videoWidth ?? image.width;
  const height = image.naturalHeight ?? image.height;
  return typeof width === 'number' && typeof height === 'number' && width > 0 && height > 0 ? { width, height } : null;
}

/** Installs the stand-in when the engine needs it; answers whether it did. */
export function installCanvasFilter(): boolean {
  if (!lacksCanvasFilter()) return false;
  const proto = CanvasRenderingContext2D.prototype;
  const { save, restore } = proto;
  const drawImage = proto.drawImage as (this: CanvasRenderingContext2D, ...args: unknown[]) => void;
  Object.defineProperty(proto, 'filter', {
    configurable: true,
    get(this: CanvasRenderingContext2D) {
      return stateOf(this).text;
    },
    set(this: CanvasRenderingContext2D, value: unknown) {
      const steps = parseFilter(String(value));
      if (steps === null) return;
      const state = stateOf(this);
      state.text = steps.length === 0 ? 'none' : String(value).trim();
      state.steps = steps;
    },
  });
  proto.save = function (this: CanvasRenderingContext2D) {
    const state = stateOf(this);
    state.saved.push({ text: state.text, steps: state.steps });
    save.call(this);
  };
  proto.restore = function (this: CanvasRenderingContext2D) {
    const state = stateOf(this);
    const last = state.saved.pop();
    if (last) Object.assign(state, last);
    restore.call(this);
  };
  proto.drawImage = function (this: CanvasRenderingContext2D, image: CanvasImageSource, ...rest: number[]) {
    const state = stateOf(this);
    const size = sourceSize(image as Source);
    // Only the plain forms (at a point, or into a box) are filtered; the cropping form is drawn as it is.
    if (state.steps.length === 0 || !size || (rest.length !== 2 && rest.length !== 4)) return drawImage.call(this, image, ...rest);
    const [x = 0, y = 0, boxWidth = size.width, boxHeight = size.height] = rest;
    const transform = this.getTransform();
    const scratch = scratchSize(boxWidth * Math.hypot(transform.a, transform.b), boxHeight * Math.hypot(transform.c, transform.d), size.width, size.height);
    try {
      const canvas = document.createElement('canvas');
      canvas.width = scratch.width;
      canvas.height = scratch.height;
      const context = canvas.getContext('2d');
      if (!context) throw new Error('no context');
      drawImage.call(context, image, 0, 0, scratch.width, scratch.height);
      const pixels = context.getImageData(0, 0, scratch.width, scratch.height);
      filterPixels(pixels.data, state.steps);
      context.putImageData(pixels, 0, 0);
      drawImage.call(this, canvas, x, y, boxWidth, boxHeight);
    } catch {
      // A tainted or undecodable picture cannot be read back; it is drawn unfiltered instead.
      drawImage.call(this, image, ...rest);
    }
  } as typeof proto.drawImage;
  return true;
}
