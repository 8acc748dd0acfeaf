// The subset of CBOR that authenticators send in attestation objects and COSE keys: unsigned and
// negative integers, byte and text strings, arrays, maps, and the simple values false, true and
// null. Anything else (tags, floats, indefinite lengths) is refused rather than guessed at.

export type CborValue = number | bigint | Uint8Array | string | boolean | null | CborValue[] | Map<CborValue, CborValue>;

export class CborError extends Error {}

const maxDepth = 16;

class Reader {
  offset = 0;
  constructor(readonly bytes: Uint8Array) {}

  take(count: number): Uint8Array {
    if (count > this.bytes.length - this.offset) throw new CborError('CBOR data ends early');
    const slice = this.bytes.subarray(this.offset, this.offset + count);
    this.offset += count;
    return slice;
  }

  length(info: number): number {
    if (info < 24) return info;
    const sizes: Record<number, number> = { 24: 1, 25: 2, 26: 4, 27: 8 };
    const size = sizes[info];
    if (size === undefined) throw new CborError('indefinite or reserved CBOR length');
    let value = 0n;
    for (const byte of this.take(size)) value = (value << 8n) | BigInt(byte);
    if (value > BigInt(Number.MAX_SAFE_INTEGER)) throw new CborError('CBOR value out of range');
    return Number(value);
  }

  item(depth: number): CborValue {
    if (depth > maxDepth) throw new CborError('CBOR nested too deeply');
    const [initial] = this.take(1);
    const major = initial! >> 5;
    const info = initial! & 31;
    switch (major) {
      case 0:
        return this.length(info);
      case 1:
        return -1 - this.length(info);
      case 2:
        return new Uint8Array(this.take(this.length(info)));
      case 3: {
        const text = this.take(this.length(info));
        try {
          return new TextDecoder('utf-8', { fatal: true }).decode(text);
        } catch {
          throw new CborError('CBOR text is not UTF-8');
        }
      }
      case 4: {
        const count = this.length(info);
        const items: CborValue[] = [];
        for (let index = 0; index < count; index += 1) items.push(this.item(depth + 1));
        return items;
      }
      case 5: {
        const count = this.length(info);
        const map = new Map<CborValue, CborValue>();
        for (let index = 0; index < count; index += 1) {
          const key = this.item(depth + 1);
          if (typeof key !== 'number' && typeof key !== 'string') throw new CborError('CBOR map key must be a number or text');
          if (map.has(key)) throw new CborError('CBOR map key repeated');
          map.set(key, this.item(depth + 1));
        }
        return map;
      }
      case 7:
        if (info === 20) return false;
        if (info === 21) return true;
        if (info === 22) return null;
        throw new CborError('unsupported CBOR simple value');
      default:
        throw new CborError('CBOR tags are not accepted');
    }
  }
}

/** Decodes one item at the start of the bytes; `end` is where it stopped. */
export function decodeCborPrefix(bytes: Uint8Array): { value: CborValue; end: number } {
  const reader = new Reader(bytes);
  const value = reader.item(0);
  return { value, end: reader.offset };
}

/** Decodes bytes that hold exactly one item. */
export function decodeCbor(bytes: Uint8Array): CborValue {
  const { value, end } = decodeCborPrefix(bytes);
  if (end !== bytes.length) throw new CborError('trailing bytes after CBOR item');
  return value;
}
