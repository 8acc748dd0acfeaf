// The two files the noise removal writes itself: AAC in an M4A (ISO base media) file and Opus in
// an Ogg file, from the encoder's packets. Also what the AAC writer needs to know of the encoder:
// its audio-specific configuration and its priming delay.
import { concatBytes } from '../../crypto/encoding';

export const SAMPLE_RATE = 48_000;
export const AAC_FRAME = 1024;
export const OPUS_FRAME = 960;
const AAC_BITRATE = 64_000;
const DEFAULT_AUDIO_CONFIG = Uint8Array.of(0x11, 0x88);
const DEFAULT_PRE_SKIP = 312;

class Bytes {
  private chunks: number[] = [];
  u8(value: number): this {
    this.chunks.push(value & 0xff);
    return this;
  }
  u16(value: number): this {
    return this.u8(value >>> 8).u8(value);
  }
  u24(value: number): this {
    return this.u8(value >>> 16).u16(value & 0xffff);
  }
  u32(value: number): this {
    return this.u16(Math.floor(value / 0x10000) & 0xffff).u16(value & 0xffff);
  }
  text(value: string): this {
    for (const char of value) this.u8(char.charCodeAt(0));
    return this;
  }
  zeros(count: number): this {
    for (let index = 0; index < count; index += 1) this.u8(0);
    return this;
  }
  raw(bytes: ArrayLike<number>): this {
    for (let index = 0; index < bytes.length; index += 1) this.u8(bytes[index]!);
    return this;
  }
  done(): Uint8Array {
    return Uint8Array.from(this.chunks);
  }
}

function box(type: string, ...content: Uint8Array[]): Uint8Array {
  const size = 8 + content.reduce((sum, part) => sum + part.length, 0);
  const out = new Uint8Array(size);
  new DataView(out.buffer).setUint32(0, size);
  for (let index = 0; index < 4; index += 1) out[4 + index] = type.charCodeAt(index);
  let at = 8;
  for (const part of content) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

const fullBox = (type: string, flags: number, build: (bytes: Bytes) => Bytes, ...children: Uint8Array[]) =>
  box(type, build(new Bytes().u8(0).u24(flags)).done(), ...children);

const matrix = (bytes: Bytes) => bytes.u32(0x00010000).u32(0).u32(0).u32(0).u32(0x00010000).u32(0).u32(0).u32(0).u32(0x40000000);

function descriptor(tag: number, ...content: Uint8Array[]): Uint8Array {
  const size = content.reduce((sum, part) => sum + part.length, 0);
  if (size > 0x7f) throw new Error('bad-description');
  return new Bytes().u8(tag).u8(size).raw(concatBytes(...content)).done();
}


/**
 * The AAC audio-specific configuration of an encoder's description: the description itself, or,
 * when it is an elementary-stream descriptor (first byte 3), the payload of its decoder-specific
 * descriptor; without a description (or one that holds none) AAC LC, 48 kHz, mono.
 */
export function audioSpecificConfig(description: Uint8Array | null | undefined): Uint8Array {
  if (!description || description.length === 0) return DEFAULT_AUDIO_CONFIG;
  if (description[0] !== 3) return description;
  return decoderSpecific(description, 0, description.length) ?? DEFAULT_AUDIO_CONFIG;
}

function decoderSpecific(bytes: Uint8Array, from: number, to: number): Uint8Array | null {
  let at = from;
  while (at < to) {
    const tag = bytes[at++]!;
    let length = 0;
    for (let count = 0; ; count += 1) {
      if (count >= 4 || at >= to) return null;
      const byte = bytes[at++]!;
      length = length * 128 + (byte & 0x7f);
      if ((byte & 0x80) === 0) break;
    }
    const end = Math.min(to, at + length);
    if (tag === 5) return bytes.slice(at, end);
    const skip = tag === 3 ? 3 : tag === 4 ? 13 : -1;
    if (skip >= 0) {
      const found = decoderSpecific(bytes, at + skip, end);
      if (found) return found;
    }
    at = end;
  }
  return null;
}

export interface M4aInput {
  packets: Uint8Array[];
  audioConfig: Uint8Array;
  /** The encoder's priming delay in samples, skipped by the edit list. */
  delay: number;
  /** The source's length in samples: the presentation lasts no longer. */
  sampleCount: number;
}

/** An M4A file of mono 48 kHz AAC packets of 1,024 samples each. */
export function writeM4a({ packets, audioConfig, delay, sampleCount }: M4aInput): Uint8Array {
  const count = packets.length;
  const mediaDuration = AAC_FRAME * count;
  const shown = Math.max(0, Math.min(sampleCount, mediaDuration - delay));
  const ftyp = box('ftyp', new Bytes().text('M4A ').u32(0).text('M4A ').text('isom').text('mp42').done());
  const esds = fullBox(
    'esds',
    0,
    (bytes) =>
      bytes.raw(
        descriptor(
          3,
          new Bytes().u16(1).u8(0).done(),
          descriptor(4, new Bytes().u8(0x40).u8(0x15).u24(0).u32(AAC_BITRATE).u32(AAC_BITRATE).done(), descriptor(5, audioConfig)),
          descriptor(6, Uint8Array.of(2)),
        ),
      ),
  );
  const mp4a = box('mp4a', new Bytes().zeros(6).u16(1).zeros(8).u16(1).u16(16).u16(0).u16(0).u32(SAMPLE_RATE * 0x10000).done(), esds);
  const stsd = fullBox('stsd', 0, (bytes) => bytes.u32(1), mp4a);
  const stts = fullBox('stts', 0, (bytes) => bytes.u32(1).u32(count).u32(AAC_FRAME));
  const stsc = fullBox('stsc', 0, (bytes) => bytes.u32(1).u32(1).u32(count).u32(1));
  const stsz = fullBox('stsz', 0, (bytes) => {
    bytes.u32(0).u32(count);
    for (const packet of packets) bytes.u32(packet.length);
    return bytes;
  });
  // The chunk offset depends on the size of "moov", which holds it: built once with 0, then again.
  const moovWith = (offset: number) => {
    const stco = fullBox('stco', 0, (bytes) => bytes.u32(1).u32(offset));
    const stbl = box('stbl', stsd, stts, stsc, stsz, stco);
    const minf = box(
      'minf',
      fullBox('smhd', 0, (bytes) => bytes.u16(0).u16(0)),
      box('dinf', fullBox('dref', 0, (bytes) => bytes.u32(1), fullBox('url ', 1, (bytes) => bytes))),
      stbl,
    );
    const mdia = box(
      'mdia',
      fullBox('mdhd', 0, (bytes) => bytes.u32(0).u32(0).u32(SAMPLE_RATE).u32(mediaDuration).u16(0x55c4).u16(0)),
      fullBox('hdlr', 0, (bytes) => bytes.u32(0).text('soun').zeros(12).text('SoundHandler').u8(0)),
      minf,
    );
    const tkhd = fullBox('tkhd', 3, (bytes) => matrix(bytes.u32(0).u32(0).u32(1).u32(0).u32(shown).zeros(8).u16(0).u16(0).u16(0x0100).u16(0)).u32(0).u32(0));
    const edts = box('edts', fullBox('elst', 0, (bytes) => bytes.u32(1).u32(shown).u32(delay).u16(1).u16(0)));
    const mvhd = fullBox('mvhd', 0, (bytes) => matrix(bytes.u32(0).u32(0).u32(SAMPLE_RATE).u32(shown).u32(0x00010000).u16(0x0100).zeros(2).zeros(8)).zeros(24).u32(2));
    return box('moov', mvhd, box('trak', tkhd, edts, mdia));
  };
  const sized = moovWith(0);
  const moov = moovWith(ftyp.length + sized.length + 8);
  const mdat = box('mdat', ...packets);
  return concatBytes(ftyp, moov, mdat);
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let index = 0; index < 256; index += 1) {
    let crc = index << 24;
    for (let bit = 0; bit < 8; bit += 1) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
    table[index] = crc >>> 0;
  }
  return table;
})();

/** Ogg's CRC-32: polynomial 0x04C11DB7, initial 0, not reflected, no final XOR. */
export function oggCrc(bytes: Uint8Array): number {
  let crc = 0;
  for (let index = 0; index < bytes.length; index += 1) crc = ((crc << 8) ^ CRC_TABLE[((crc >>> 24) ^ bytes[index]!) & 0xff]!) >>> 0;
  return crc >>> 0;
}

// "ZQOP" read as a big-endian number.
export const OGG_SERIAL = 0x5a514f50;

function oggPage(type: number, granule: number, sequence: number, packets: Uint8Array[]): Uint8Array {
  const lacing: number[] = [];
  for (const packet of packets) {
    for (let left = packet.length; ; left -= 255) {
      lacing.push(Math.min(left, 255));
      if (left < 255) break;
    }
  }
  const header = new Uint8Array(27 + lacing.length);
  const view = new DataView(header.buffer);
  header.set([0x4f, 0x67, 0x67, 0x53], 0);
  header[4] = 0;
  header[5] = type;
  view.setUint32(6, granule % 0x100000000, true);
  view.setUint32(10, Math.floor(granule / 0x100000000), true);
  view.setUint32(14, OGG_SERIAL, true);
  view.setUint32(18, sequence, true);
  header[26] = lacing.length;
  header.set(lacing, 27);
  const page = concatBytes(header, ...packets);
  new DataView(page.buffer).setUint32(22, oggCrc(page), true);
  return page;
}

/** The pre-skip of an Opus encoder's description (its "OpusHead"), else 312. */
export function opusPreSkip(description: Uint8Array | null | undefined): number {
  return description && description.length >= 12 ? description[10]! | (description[11]! << 8) : DEFAULT_PRE_SKIP;
}

const lacingValues = (packet: Uint8Array) => Math.floor(packet.length / 255) + 1;

export interface OggOpusInput {
  packets: Uint8Array[];
  preSkip: number;
  sampleCount: number;
}

/** An Ogg Opus file of mono 48 kHz packets of 960 samples each. */
export function writeOggOpus({ packets, preSkip, sampleCount }: OggOpusInput): Uint8Array {
  const head = new Bytes().text('OpusHead').u8(1).u8(1).u8(preSkip & 0xff).u8(preSkip >>> 8).u8(SAMPLE_RATE & 0xff).u8((SAMPLE_RATE >>> 8) & 0xff).u8(SAMPLE_RATE >>> 16).u8(0).u8(0).u8(0).u8(0).done();
  const vendor = 'Tessellarium';
  const tags = new Bytes().text('OpusTags').u8(vendor.length).zeros(3).text(vendor).zeros(4).done();
  const pages = [oggPage(2, 0, 0, [head]), oggPage(0, 0, 1, [tags])];
  const end = preSkip + sampleCount;
  let sequence = 2;
  let page: Uint8Array[] = [];
  let lacing = 0;
  let written = 0;
  packets.forEach((packet, index) => {
    const needed = lacingValues(packet);
    if (page.length > 0 && lacing + needed > 255) {
      pages.push(oggPage(0, Math.min(preSkip + OPUS_FRAME * written, end), sequence, page));
      sequence += 1;
      page = [];
      lacing = 0;
    }
    page.push(packet);
    lacing += needed;
    written = index + 1;
  });
  pages.push(oggPage(4, end, sequence, page));
  return concatBytes(...pages);
}

/**
 * The encoder's priming delay: the lag (0 to 4,096 samples) at which the decoded start of the file
 * best matches the source over its loudest half second; 0 when the audio is too short for that.
 */
export function primingDelay(source: Float32Array, decoded: Float32Array): number {
  const span = 24_000;
  const most = 4096;
  if (source.length < span || decoded.length < span) return 0;
  let start = 0;
  let loudest = -1;
  for (let at = 0; at + span <= source.length; at += 4800) {
    let energy = 0;
    for (let index = at; index < at + span; index += 8) energy += source[index]! * source[index]!;
    if (energy > loudest) {
      loudest = energy;
      start = at;
    }
  }
  let best = 0;
  let bestScore = -Infinity;
  for (let lag = 0; lag <= most; lag += 1) {
    const count = Math.min(span, decoded.length - start - lag);
    if (count <= 0) break;
    let score = 0;
    for (let index = 0; index < count; index += 1) score += decoded[start + lag + index]! * source[start + index]!;
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}
