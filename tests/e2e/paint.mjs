// What the window painted, read back from a WebDriver screenshot: a small PNG reader (8-bit RGB or
// RGBA, the form WebKitWebDriver answers in) and checks of whether an element's box holds painted
// foreground, where a box sits, and the screenshots kept for a person to look at.

import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { inflateSync } from 'node:zlib';

import { repositoryRoot } from './harness.mjs';

/** Where every run leaves its screenshots (ignored by git). */
export const screensDir = path.join(repositoryRoot, 'test-results', 'screens');

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(left, up, upLeft) {
  const estimate = left + up - upLeft;
  const toLeft = Math.abs(estimate - left);
  const toUp = Math.abs(estimate - up);
  const toUpLeft = Math.abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

/** Decodes a non-interlaced 8-bit RGB or RGBA PNG into {width, height, rgba}; throws on anything else. */
export function decodePng(bytes) {
  if (!bytes.subarray(0, 8).equals(PNG_SIGNATURE)) throw new Error('not a PNG');
  let offset = 8;
  let header = null;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    } else if (type === 'IDAT') data.push(body);
    else if (type === 'IEND') break;
    offset += 12 + length;
  }
  if (!header || header.depth !== 8 || ![2, 6].includes(header.colour) || header.interlace !== 0) {
    throw new Error(`unsupported PNG form ${JSON.stringify(header)}`);
  }
  const channels = header.colour === 6 ? 4 : 3;
  const stride = header.width * channels;
  const raw = inflateSync(Buffer.concat(data));
  const rows = Buffer.alloc(stride * header.height);
  for (let y = 0; y < header.height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = y * stride;
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? rows[out + x - channels] : 0;
      const up = y > 0 ? rows[out - stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? rows[out - stride + x - channels] : 0;
      const predicted = [0, left, up, (left + up) >> 1, paeth(left, up, upLeft)][filter];
      if (predicted === undefined) throw new Error(`bad PNG filter ${filter}`);
      rows[out + x] = (line[x] + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(header.width * header.height * 4, 0xff);
  for (let pixel = 0; pixel < header.width * header.height; pixel++) {
    rows.copy(rgba, pixel * 4, pixel * channels, pixel * channels + 3);
    if (channels === 4) rgba[pixel * 4 + 3] = rows[pixel * channels + 3];
  }
  return { width: header.width, height: header.height, rgba };
}

/**
 * Counts the pixels of `box` (device pixels, clipped to the image) that differ from the box's most
 * common colour by more than `tolerance` in some channel: the foreground painted over its background.
 */
export function foregroundPixels(image, box, tolerance = 40) {
  const left = Math.max(0, Math.floor(box.x));
  const top = Math.max(0, Math.floor(box.y));
  const right = Math.min(image.width, Math.ceil(box.x + box.width));
  const bottom = Math.min(image.height, Math.ceil(box.y + box.height));
  if (right <= left || bottom <= top) return { foreground: 0, area: 0 };
  const counts = new Map();
  for (let y = top; y < bottom; y++) {
    for (let x = left; x < right; x++) {
      const at = (y * image.width + x) * 4;
      const key = (image.rgba[at] << 16) | (image.rgba[at + 1] << 8) | image.rgba[at + 2];
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  let background = 0;
  let most = -1;
  for (const [key, count] of counts) if (count > most) [background, most] = [key, count];
  const base = [(background >> 16) & 0xff, (background >> 8) & 0xff, background & 0xff];
  let foreground = 0;
  for (let y = top; y < bottom; y++) {
    for (let x = left; x < right; x++) {
      const at = (y * image.width + x) * 4;
      if (base.some((value, channel) => Math.abs(image.rgba[at + channel] - value) > tolerance)) foreground++;
    }
  }
  return { foreground, area: (right - left) * (bottom - top) };
}

/** The boxes of every element matching `selector`, in device pixels of the screenshot, with a label each. */
export function boxesOf(driver, selector) {
  return driver.execute(
    `const scale = window.devicePixelRatio || 1;
     return [...document.querySelectorAll(arguments[0])].map((element) => {
       const box = element.getBoundingClientRect();
       const text = (element.textContent || '').trim();
       return { label: element.tagName.toLowerCase() + ' ' + text.slice(0, 30), text,
                x: box.left * scale, y: box.top * scale, width: box.width * scale, height: box.height * scale };
     });`,
    selector,
  );
}

/** A screenshot of the window, decoded. */
export async function screenshot(driver) {
  return decodePng(await driver.screenshot());
}

/**
 * For each element matching `selector` that lies within the window: its label, text, box, and the
 * count and share of its pixels painted as foreground, from one screenshot of the settled window.
 */
export async function paintedShares(driver, selector) {
  await settled(driver);
  const image = await screenshot(driver);
  const boxes = await boxesOf(driver, selector);
  return boxes
    .filter((box) => box.width > 0 && box.height > 0 && box.y < image.height && box.y + box.height > 0)
    .map((box) => {
      const { foreground, area } = foregroundPixels(image, box);
      return { label: box.label, text: box.text, box, foreground, share: area === 0 ? 0 : foreground / area };
    });
}

/** Waits until the page's fonts are in and two more frames are drawn. */
export function settled(driver) {
  return driver.evaluate('await document.fonts.ready; await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));');
}

/** Saves a screenshot of the settled window as test-results/screens/<name>.png; answers its path. */
export async function saveScreen(driver, name) {
  await settled(driver);
  mkdirSync(screensDir, { recursive: true });
  const file = path.join(screensDir, `${name}.png`);
  writeFileSync(file, await driver.screenshot());
  return file;
}
