#!/usr/bin/env node
// Writes the plugin pin table from a folder laid out as the plugin host's ("ocr/ppocrv6-small-det.onnx",
// "translate/model-en-de.bin.zst", ...): for every file its hashed path, size and SHA-256, and for a
// zstd file the size and SHA-256 of what it decompresses to. With --publish <folder> it also copies
// each file under its hashed path, ready to be served.
//
//   node tools/plugin-pins.mjs <files folder> <table.json> [--publish <folder>]
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';

function filesBelow(root) {
  const found = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const full = join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile() && !entry.name.startsWith('.')) found.push(full);
    }
  };
  walk(root);
  return found;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** "ocr/ppocrv6-small-det.onnx" with its digest → "ocr/ppocrv6-small-det-<12 hex>.onnx". */
export function hashedPath(logical, digest) {
  const slash = logical.lastIndexOf('/');
  const name = logical.slice(slash + 1);
  const dot = name.indexOf('.');
  const stem = dot === -1 ? name : name.slice(0, dot);
  const extension = dot === -1 ? '' : name.slice(dot);
  return `${logical.slice(0, slash + 1)}${stem}-${digest.slice(0, 12)}${extension}`;
}

export function pinFolder(root) {
  const table = {};
  for (const file of filesBelow(root)) {
    const logical = relative(root, file).split(sep).join('/');
    const bytes = readFileSync(file);
    const digest = sha256(bytes);
    const pin = { path: hashedPath(logical, digest), bytes: bytes.byteLength, sha256: digest };
    if (logical.endsWith('.zst')) {
      const raw = execFileSync('zstd', ['-d', '-c', '-q', file], { maxBuffer: 1 << 30 });
      pin.rawBytes = raw.byteLength;
      pin.rawSha256 = sha256(raw);
    }
    const name = pin.path.slice(pin.path.lastIndexOf('/') + 1);
    if (!/^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$/.test(name) || name.includes('..') || name.endsWith('.partial')) {
      throw new Error(`${logical}: "${name}" is not a name the plugin store can keep`);
    }
    table[logical] = pin;
  }
  return table;
}

if (process.argv[1] && import.meta.url === new URL(`file://${process.argv[1]}`).href) {
  const [root, out, flag, publish] = process.argv.slice(2);
  if (!root || !out || (flag !== undefined && (flag !== '--publish' || !publish))) {
    console.error('usage: plugin-pins.mjs <files folder> <table.json> [--publish <folder>]');
    process.exit(2);
  }
  const table = pinFolder(root);
  if (Object.keys(table).length === 0) {
    console.error(`no files below ${root}`);
    process.exit(1);
  }
  const temporary = `${out}.tmp`;
  writeFileSync(temporary, `${JSON.stringify(table, null, 1)}\n`);
  renameSync(temporary, out);
  if (publish) {
    for (const [logical, pin] of Object.entries(table)) {
      const target = join(publish, pin.path);
      mkdirSync(dirname(target), { recursive: true });
      copyFileSync(join(root, logical), target);
    }
  }
  console.log(`${Object.keys(table).length} pins written to ${out}`);
}
