// Windows draws country flags as two letters. Where the system cannot draw colour flags, the
// front end's own flag font (the open Twemoji country-flag glyphs) is put first for flag code
// points only.
import flagFontUrl from 'country-flag-emoji-polyfill/dist/TwemojiCountryFlags.woff2?url';

export const FLAG_FONT_FAMILY = 'ZQ Country Flags';
const FLAG_RANGES =
  'U+1F1E6-1F1FF, U+1F3F4, U+E0062-E0063, U+E0065, U+E0067, U+E006C, U+E006E, U+E0073-E0074, U+E0077, U+E007F';
const SWISS_FLAG = '\u{1F1E8}\u{1F1ED}';

/** True when the system draws the Swiss flag in colour whatever the fill colour. */
export function drawsColourFlags(document: Document): boolean {
  try {
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) return false;
    const read = (fill: string) => {
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, 1, 1);
      context.scale(0.01, 0.01);
      context.textBaseline = 'top';
      context.font = '100px sans-serif';
      context.fillStyle = fill;
      context.fillText(SWISS_FLAG, 0, 0);
      return Array.from(context.getImageData(0, 0, 1, 1).data);
    };
    const white = read('#fff');
    const black = read('#000');
    const same = white.every((value, index) => value === black[index]);
    const blackIsColoured = (black[0] ?? 0) + (black[1] ?? 0) + (black[2] ?? 0) > 0;
    return same && blackIsColoured;
  } catch {
    return false;
  }
}

let installed = false;

export function installWindowsFlagFont(target: Window = window): void {
  if (installed) return;
  installed = true;
  if (!/Windows/.test(target.navigator.userAgent)) return;
  const document = target.document;
  if (drawsColourFlags(document)) return;
  const style = document.createElement('style');
  style.dataset.zqFlagFont = 'on';
  style.textContent = `@font-face{font-family:"${FLAG_FONT_FAMILY}";unicode-range:${FLAG_RANGES};src:url("${flagFontUrl}") format("woff2");font-display:swap}`;
  document.head.append(style);
  document.documentElement.dataset.zqFlagFont = 'on';
}

export function resetFlagFontForTests(): void {
  installed = false;
}
