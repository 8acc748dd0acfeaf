// A mixed-radix FFT for any size: stages of radix 4, 2, 3 or 5 while the size divides, and a plain
// DFT of whatever size is left. Real transforms go through the complex one: the frames are short
// enough that halving the work is not worth a second code path.

export function radices(size: number): number[] {
  const factors: number[] = [];
  let left = size;
  for (const radix of [4, 2, 3, 5]) {
    while (left > 1 && left % radix === 0) {
      factors.push(radix);
      left /= radix;
    }
  }
  if (left > 1) factors.push(left);
  return factors;
}

export class Fft {
  readonly factors: number[];
  private readonly cos: Float64Array;
  private readonly sin: Float64Array;
  private readonly re: Float64Array;
  private readonly im: Float64Array;
  private readonly outRe: Float64Array;
  private readonly outIm: Float64Array;
  private readonly tempRe: Float64Array;
  private readonly tempIm: Float64Array;

  constructor(readonly size: number) {
    if (!Number.isInteger(size) || size < 1) throw new Error('bad-size');
    this.factors = radices(size);
    this.cos = new Float64Array(size);
    this.sin = new Float64Array(size);
    for (let index = 0; index < size; index += 1) {
      this.cos[index] = Math.cos((2 * Math.PI * index) / size);
      this.sin[index] = -Math.sin((2 * Math.PI * index) / size);
    }
    this.re = new Float64Array(size);
    this.im = new Float64Array(size);
    this.outRe = new Float64Array(size);
    this.outIm = new Float64Array(size);
    const largest = Math.max(1, ...this.factors);
    this.tempRe = new Float64Array(largest);
    this.tempIm = new Float64Array(largest);
  }

  /** The real signal's spectrum, bins 0 to size / 2 (`re`, `im` hold at least that many). */
  forward(signal: ArrayLike<number>, re: Float64Array, im: Float64Array): void {
    for (let index = 0; index < this.size; index += 1) {
      this.re[index] = signal[index] ?? 0;
      this.im[index] = 0;
    }
    this.transform(1);
    const bins = (this.size >> 1) + 1;
    re.set(this.outRe.subarray(0, bins));
    im.set(this.outIm.subarray(0, bins));
  }

  /** The real signal of a spectrum given as bins 0 to size / 2, scaled by 1 / size. */
  inverse(re: ArrayLike<number>, im: ArrayLike<number>, signal: Float64Array): void {
    const { size } = this;
    const half = size >> 1;
    for (let bin = 0; bin <= half; bin += 1) {
      this.re[bin] = re[bin]!;
      this.im[bin] = im[bin]!;
    }
    for (let bin = half + 1; bin < size; bin += 1) {
      this.re[bin] = re[size - bin]!;
      this.im[bin] = -im[size - bin]!;
    }
    this.transform(-1);
    for (let index = 0; index < size; index += 1) signal[index] = this.outRe[index]! / size;
  }

  private transform(sign: 1 | -1): void {
    this.stage(this.size, 0, 1, 0, 0, sign);
  }

  /** Transforms `length` inputs read from `start` every `stride` into the output from `at`. */
  private stage(length: number, start: number, stride: number, at: number, level: number, sign: 1 | -1): void {
    const { re, im, outRe, outIm, cos, sin, size } = this;
    if (length === 1) {
      outRe[at] = re[start]!;
      outIm[at] = im[start]!;
      return;
    }
    const radix = this.factors[level]!;
    const step = size / length;
    if (radix === length && radix > 5) {
      // What no radix divides: a plain DFT.
      for (let k = 0; k < length; k += 1) {
        let sumRe = 0;
        let sumIm = 0;
        for (let j = 0; j < length; j += 1) {
          const twiddle = ((j * k) % length) * step;
          const c = cos[twiddle]!;
          const s = sign * sin[twiddle]!;
          const xr = re[start + j * stride]!;
          const xi = im[start + j * stride]!;
          sumRe += xr * c - xi * s;
          sumIm += xr * s + xi * c;
        }
        outRe[at + k] = sumRe;
        outIm[at + k] = sumIm;
      }
      return;
    }
    const part = length / radix;
    if (part === 1) {
      for (let r = 0; r < radix; r += 1) {
        outRe[at + r] = re[start + r * stride]!;
        outIm[at + r] = im[start + r * stride]!;
      }
    } else {
      for (let r = 0; r < radix; r += 1) this.stage(part, start + r * stride, stride * radix, at + r * part, level + 1, sign);
    }
    const { tempRe, tempIm } = this;
    for (let k = 0; k < part; k += 1) {
      // r × k stays below the stage's length, so the twiddle needs no wrapping.
      for (let r = 0; r < radix; r += 1) {
        const twiddle = r * k * step;
        const c = cos[twiddle]!;
        const s = sign * sin[twiddle]!;
        const yr = outRe[at + r * part + k]!;
        const yi = outIm[at + r * part + k]!;
        tempRe[r] = yr * c - yi * s;
        tempIm[r] = yr * s + yi * c;
      }
      if (radix === 2) {
        outRe[at + k] = tempRe[0]! + tempRe[1]!;
        outIm[at + k] = tempIm[0]! + tempIm[1]!;
        outRe[at + part + k] = tempRe[0]! - tempRe[1]!;
        outIm[at + part + k] = tempIm[0]! - tempIm[1]!;
        continue;
      }
      if (radix === 4) {
        // W4 is −i forward and +i backward.
        const evenRe = tempRe[0]! + tempRe[2]!;
        const evenIm = tempIm[0]! + tempIm[2]!;
        const oddRe = tempRe[0]! - tempRe[2]!;
        const oddIm = tempIm[0]! - tempIm[2]!;
        const sumRe = tempRe[1]! + tempRe[3]!;
        const sumIm = tempIm[1]! + tempIm[3]!;
        const diffRe = sign * (tempRe[1]! - tempRe[3]!);
        const diffIm = sign * (tempIm[1]! - tempIm[3]!);
        outRe[at + k] = evenRe + sumRe;
        outIm[at + k] = evenIm + sumIm;
        outRe[at + part + k] = oddRe + diffIm;
        outIm[at + part + k] = oddIm - diffRe;
        outRe[at + 2 * part + k] = evenRe - sumRe;
        outIm[at + 2 * part + k] = evenIm - sumIm;
        outRe[at + 3 * part + k] = oddRe - diffIm;
        outIm[at + 3 * part + k] = oddIm + diffRe;
        continue;
      }
      for (let q = 0; q < radix; q += 1) {
        let sumRe = 0;
        let sumIm = 0;
        for (let r = 0; r < radix; r += 1) {
          const twiddle = (((r * q) % radix) * size) / radix;
          const c = cos[twiddle]!;
          const s = sign * sin[twiddle]!;
          sumRe += tempRe[r]! * c - tempIm[r]! * s;
          sumIm += tempRe[r]! * s + tempIm[r]! * c;
        }
        outRe[at + q * part + k] = sumRe;
        outIm[at + q * part + k] = sumIm;
      }
    }
  }
}
