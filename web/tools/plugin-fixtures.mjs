#!/usr/bin/env node
// Fixture files in the layout of the plugin host, for the test build's catalogue and the loopback
// server that plays the host. The bytes are derived from each file's name, so the same folder (and
// so the same pins) comes out on every machine; ".zst" files are real zstd frames.
//
//   node tools/plugin-fixtures.mjs <folder>
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const CODES = [
  'de', 'fr', 'it', 'es', 'nl', 'pl', 'pt', 'ja', 'ko', 'zh-Hant', 'ca', 'cs', 'sk', 'tr', 'sv', 'ar', 'uk', 'ru', 'th', 'af', 'az', 'be', 'bg',
  'bn', 'bs', 'da', 'el', 'et', 'eu', 'fa', 'fi', 'gl', 'gu', 'he', 'hi', 'hr', 'hu', 'id', 'is', 'kn', 'lt', 'lv', 'ml', 'mr', 'ms', 'nb',
  'ro', 'sl', 'sq', 'sr', 'ta', 'te', 'tl', 'ug', 'ur', 'vi', 'zh-Hans',
];
const SEPARATE = new Set(['en-ja', 'en-ko', 'en-zh-hant', 'zh-hant-en', 'en-zh-hans']);
// Languages whose two directions keep a vocabulary each; every other language shares one.
const OWN_VOCABULARY_EACH_WAY = new Set(['fr', 'ja', 'ko', 'zh-Hans']);

export function fixtureNames() {
  const names = [
    'runtime/ort-wasm-simd-threaded.wasm',
    'ocr/ppocrv6-small-det.onnx',
    ...['ppocrv6-small-rec', 'ppocrv5-eslav-rec', 'ppocrv5-arabic-rec', 'ppocrv5-th-rec', 'ppocrv5-korean-rec'].flatMap((stem) => [`ocr/${stem}.onnx`, `ocr/${stem}-dict.txt`]),
    'translate/bergamot-engine.wasm.zst',
    'translate/bergamot-engine-truncated.wasm.zst',
    ...['encoder-q8.onnx', 'decoder-q8.onnx', 'vocab.json', 'generation-config.json'].map((tail) => `voice/whisper-small-${tail}`),
    'cleanup/dpdfnet2-48khz-hr.onnx',
    'models/bekko256-vocab.txt',
    'models/bekko256-vectors.bin',
  ];
  for (const code of CODES) {
    for (const pair of [`en-${code}`, `${code}-en`].map((direction) => direction.toLowerCase())) {
      names.push(`translate/model-${pair}.bin.zst`, `translate/lex-${pair}.bin.zst`);
      if (SEPARATE.has(pair)) names.push(`translate/srcvocab-${pair}.spm.zst`, `translate/trgvocab-${pair}.spm.zst`);
      else if (pair.startsWith('en-') || OWN_VOCABULARY_EACH_WAY.has(code)) names.push(`translate/vocab-${pair}.spm.zst`);
    }
  }
  return names;
}

// The translation engine is the real one (no model ships, so it translates through a scripted
// stand-in); a copy cut in half, pinned as it is, shows an engine that cannot start.
function engineBinary() {
  return readFileSync(createRequire(import.meta.url).resolve('@browsermt/bergamot-translator/worker/bergamot-translator-worker.wasm'));
}

/** Name-derived bytes: 1 to 4 KiB, a few files larger so a download can be stopped halfway. */
export function fixtureBytes(name) {
  if (name === 'translate/bergamot-engine.wasm.zst') return engineBinary();
  if (name === 'translate/bergamot-engine-truncated.wasm.zst') return engineBinary().subarray(0, 2_500_000);
  const seed = createHash('sha256').update(name).digest();
  const large = name.startsWith('voice/whisper-small-decoder') || name === 'ocr/ppocrv6-small-rec.onnx';
  const size = large ? 262144 + seed.readUInt16BE(0) : 1024 + (seed.readUInt16BE(0) % 3072);
  const out = Buffer.alloc(size);
  for (let offset = 0, round = 0; offset < size; round += 1) {
    offset += createHash('sha256').update(seed).update(String(round)).digest().copy(out, offset);
  }
  return out;
}

export function writeFixtures(root) {
  for (const name of fixtureNames()) {
    const target = join(root, name);
    mkdirSync(dirname(target), { recursive: true });
    const bytes = fixtureBytes(name);
    writeFileSync(target, name.endsWith('.zst') ? execFileSync('zstd', ['-q', '-c', '-3', '--no-check'], { input: bytes, maxBuffer: 1 << 28 }) : bytes);
  }
}

if (process.argv[1] && import.meta.url === new URL(`file://${process.argv[1]}`).href) {
  const [root] = process.argv.slice(2);
  if (!root) {
    console.error('usage: plugin-fixtures.mjs <folder>');
    process.exit(2);
  }
  writeFixtures(root);
}
