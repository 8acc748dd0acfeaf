// What the noise-removal checks share: models written with Debian's python3-onnx, packets from
// Debian's ffmpeg, and a reader of the Ogg pages a writer produced. Checks only.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const PYTHON = '/usr/bin/python3';

/** A model of the engine's shape built by tools/cleanup-model.py with the given options. */
export function buildModel(options: string[] = []): Uint8Array {
  const folder = mkdtempSync(join(tmpdir(), 'zq-cleanup-model-'));
  try {
    const out = join(folder, 'model.onnx');
    execFileSync(PYTHON, ['tools/cleanup-model.py', out, ...options]);
    return new Uint8Array(readFileSync(out));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** Runs a tool over a file written in a folder of its own; answers its standard output. */
export function withFile<T>(name: string, bytes: Uint8Array, check: (path: string) => T): T {
  const folder = mkdtempSync(join(tmpdir(), 'zq-cleanup-file-'));
  try {
    const path = join(folder, name);
    writeFileSync(path, bytes);
    return check(path);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export const run = (command: string, args: string[], input?: Uint8Array): Buffer => execFileSync(command, args, { input, maxBuffer: 1 << 28, stdio: ['pipe', 'pipe', 'pipe'] });

/** The duration ffprobe reads from a file's container, in seconds. */
export const probedDuration = (path: string): number => Number(run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'default=nw=1:nk=1', path]).toString().trim());

/** The samples ffmpeg decodes from a file, mono 48 kHz. */
export function decodedSamples(path: string): Float32Array {
  const pcm = run('ffmpeg', ['-v', 'error', '-i', path, '-f', 'f32le', '-ac', '1', '-ar', '48000', 'pipe:1']);
  return new Float32Array(pcm.buffer.slice(pcm.byteOffset, pcm.byteOffset + pcm.byteLength));
}

/** A tone with a little noise, mono 48 kHz. */
export function tone(seconds: number, level = 0.5): Float32Array {
  const samples = new Float32Array(Math.round(seconds * 48_000));
  let seed = 7;
  for (let index = 0; index < samples.length; index += 1) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    samples[index] = level * (0.8 * Math.sin((2 * Math.PI * 440 * index) / 48_000) + 0.2 * (seed / 2147483648 - 0.5));
  }
  return samples;
}

const pcmBytes = (samples: Float32Array) => new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);

/** The raw AAC packets ffmpeg makes of the samples (its ADTS stream with the headers taken off). */
export function ffmpegAacPackets(samples: Float32Array): Uint8Array[] {
  const adts = run('ffmpeg', ['-v', 'error', '-f', 'f32le', '-ar', '48000', '-ac', '1', '-i', 'pipe:0', '-c:a', 'aac', '-b:a', '64k', '-f', 'adts', 'pipe:1'], pcmBytes(samples));
  const packets: Uint8Array[] = [];
  for (let at = 0; at + 7 <= adts.length; ) {
    if (adts[at] !== 0xff || (adts[at + 1]! & 0xf0) !== 0xf0) throw new Error('not ADTS');
    const header = adts[at + 1]! & 1 ? 7 : 9;
    const length = ((adts[at + 3]! & 3) << 11) | (adts[at + 4]! << 3) | (adts[at + 5]! >> 5);
    packets.push(new Uint8Array(adts.subarray(at + header, at + length)));
    at += length;
  }
  return packets;
}

export interface OggPage {
  type: number;
  granule: number;
  serial: number;
  sequence: number;
  lacing: number[];
  packets: Uint8Array[];
}

/** The pages of an Ogg stream, with the packets each one ends (a packet spread over pages is joined). */
export function readOggPages(bytes: Uint8Array): OggPage[] {
  const pages: OggPage[] = [];
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let carried: number[] = [];
  for (let at = 0; at < bytes.length; ) {
    if (String.fromCharCode(...bytes.subarray(at, at + 4)) !== 'OggS') throw new Error('not Ogg');
    const count = bytes[at + 26]!;
    const lacing = [...bytes.subarray(at + 27, at + 27 + count)];
    let body = at + 27 + count;
    const packets: Uint8Array[] = [];
    for (const value of lacing) {
      carried.push(...bytes.subarray(body, body + value));
      body += value;
      if (value < 255) {
        packets.push(Uint8Array.from(carried));
        carried = [];
      }
    }
    pages.push({ type: bytes[at + 5]!, granule: view.getUint32(at + 6, true) + view.getUint32(at + 10, true) * 0x100000000, serial: view.getUint32(at + 14, true), sequence: view.getUint32(at + 18, true), lacing, packets });
    at = body;
  }
  return pages;
}

/** The Opus packets and pre-skip ffmpeg's libopus makes of the samples, 20 ms each. */
export function ffmpegOpusPackets(samples: Float32Array): { packets: Uint8Array[]; preSkip: number } {
  const ogg = run('ffmpeg', ['-v', 'error', '-f', 'f32le', '-ar', '48000', '-ac', '1', '-i', 'pipe:0', '-c:a', 'libopus', '-b:a', '32k', '-frame_duration', '20', '-f', 'ogg', 'pipe:1'], pcmBytes(samples));
  const [head, , ...audio] = readOggPages(new Uint8Array(ogg)).flatMap((page) => page.packets);
  return { packets: audio, preSkip: head![10]! | (head![11]! << 8) };
}
