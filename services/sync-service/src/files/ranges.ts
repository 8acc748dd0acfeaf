// One byte range of an HTTP Range header, resolved against the object's size.
export interface ByteRange {
  start: number;
  end: number; // inclusive
}

// null: answer the whole object (no header, or one this service may ignore: several ranges, other
// units or a malformed value). 'unsatisfiable': no byte of the object lies in the range.
export function resolveRange(header: string | undefined, size: number): ByteRange | 'unsatisfiable' | null {
  if (header === undefined) return null;
  const match = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === '' && match[2] === '')) return null;
  if (match[1] === '') {
    const suffix = Number(match[2]);
    if (suffix === 0 || size === 0) return 'unsatisfiable';
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(match[1]);
  if (match[2] !== '' && Number(match[2]) < start) return null;
  if (start >= size) return 'unsatisfiable';
  const end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  return { start, end };
}

// The chunked format ends with an 80-byte trailer that begins with these four bytes.
export const chunkedTrailerBytes = 80;
const chunkedMagic = Buffer.from('ZQC2', 'ascii');

export function formatOfTail(tail: Buffer): 1 | 2 {
  return tail.length === chunkedTrailerBytes && tail.subarray(0, 4).equals(chunkedMagic) ? 2 : 1;
}
