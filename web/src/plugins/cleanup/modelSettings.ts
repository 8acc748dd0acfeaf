// The noise-removal model's settings, read from the ONNX file's own metadata properties with a
// minimal walk of its protobuf: only the top-level fields are looked at, and only field 14 (a
// metadata property) is opened.

export interface CleanupSettings {
  nFft: number;
  hopLength: number;
  windowLength: number;
  stateSize: number;
  erbNormInit: number[];
  erbNormStateSize: number;
  specNormInit: number[];
}

const METADATA_FIELD = 14;

class Reader {
  offset = 0;
  constructor(readonly bytes: Uint8Array) {}

  get done(): boolean {
    return this.offset >= this.bytes.length;
  }

  varint(): number {
    let value = 0;
    let scale = 1;
    for (let count = 0; count < 10; count += 1) {
      if (this.offset >= this.bytes.length) throw new Error('bad-model');
      const byte = this.bytes[this.offset++]!;
      value += (byte & 0x7f) * scale;
      if ((byte & 0x80) === 0) return value;
      scale *= 128;
    }
    throw new Error('bad-model');
  }

  take(length: number): Uint8Array {
    if (length > this.bytes.length - this.offset) throw new Error('bad-model');
    const part = this.bytes.subarray(this.offset, this.offset + length);
    this.offset += length;
    return part;
  }

  /** Skips one field's value of the wire type; another wire type is "bad-model". */
  skip(wireType: number): void {
    if (wireType === 0) this.varint();
    else if (wireType === 1) this.take(8);
    else if (wireType === 5) this.take(4);
    else if (wireType === 2) this.take(this.varint());
    else throw new Error('bad-model');
  }
}

function property(bytes: Uint8Array): [string, string] {
  const reader = new Reader(bytes);
  const decoder = new TextDecoder();
  let key = '';
  let value = '';
  while (!reader.done) {
    const tag = reader.varint();
    const field = Math.floor(tag / 8);
    if (tag % 8 === 2 && (field === 1 || field === 2)) {
      const text = decoder.decode(reader.take(reader.varint()));
      if (field === 1) key = text;
      else value = text;
    } else {
      reader.skip(tag % 8);
    }
  }
  return [key, value];
}

/** The metadata properties of an ONNX model; throws "bad-model" on data that is not a protobuf. */
export function readModelMetadata(model: Uint8Array): Map<string, string> {
  const reader = new Reader(model);
  const found = new Map<string, string>();
  while (!reader.done) {
    const tag = reader.varint();
    const field = Math.floor(tag / 8);
    if (field === METADATA_FIELD && tag % 8 === 2) {
      const [key, value] = property(reader.take(reader.varint()));
      found.set(key, value);
    } else {
      reader.skip(tag % 8);
    }
  }
  return found;
}

const number = (text: string | undefined): number => {
  if (text === undefined || text.trim() === '') throw new Error('bad-model');
  const value = Number(text);
  if (!Number.isFinite(value)) throw new Error('bad-model');
  return value;
};

const count = (text: string | undefined): number => {
  const value = number(text);
  if (!Number.isInteger(value) || value < 0) throw new Error('bad-model');
  return value;
};

const numbers = (text: string | undefined): number[] => (text ?? '').split(',').map(number);

/**
 * The settings of a noise-removal model. Throws "bad-model" for another model or window type, a
 * missing or non-numeric number, or settings the short-time processing cannot work with (frames
 * larger than the window, a hop outside the frame, initial values that do not fit the state).
 */
export function cleanupSettings(model: Uint8Array): CleanupSettings {
  const meta = readModelMetadata(model);
  if (meta.get('model_type') !== 'dpdfnet' || meta.get('window_type') !== 'vorbis') throw new Error('bad-model');
  const settings: CleanupSettings = {
    nFft: count(meta.get('n_fft')),
    hopLength: count(meta.get('hop_length')),
    windowLength: count(meta.get('window_length')),
    stateSize: count(meta.get('state_size')),
    erbNormInit: numbers(meta.get('erb_norm_init')),
    erbNormStateSize: count(meta.get('erb_norm_state_size')),
    specNormInit: numbers(meta.get('spec_norm_init')),
  };
  const { nFft, hopLength, windowLength, stateSize, erbNormInit, erbNormStateSize, specNormInit } = settings;
  // Each frame takes the window's first n_fft points, so a shorter window cannot frame the signal.
  if (nFft < 2 || nFft % 2 !== 0 || hopLength < 1 || hopLength > nFft || windowLength < nFft) throw new Error('bad-model');
  if (erbNormInit.length > erbNormStateSize || erbNormStateSize + specNormInit.length > stateSize) throw new Error('bad-model');
  return settings;
}

/** The first state of the model: the two sets of initial values in place, the rest zero. */
export function initialState(settings: CleanupSettings): Float32Array {
  const state = new Float32Array(settings.stateSize);
  state.set(settings.erbNormInit, 0);
  state.set(settings.specNormInit, settings.erbNormStateSize);
  return state;
}
