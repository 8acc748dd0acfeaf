// How a spreadsheet cell's number reads in the table, and which of the table's fill colours its
// background becomes. Only the kind of number format is honoured (date, time, percent, currency,
// plain), since the table shows text and the engine reads plain numbers back from it.
import { TABLE_FILL_COLOURS } from '../../../syntax/blocks';
import { paletteColorOf } from '../../richHtml';

export type NumberKind = 'number' | 'date' | 'time' | 'percent' | 'currency';
export interface NumberFormat {
  kind: NumberKind;
  /** The currency sign a currency format shows. */
  symbol?: string;
}

const PLAIN: NumberFormat = { kind: 'number' };

/** The kind of a built-in format id of the spreadsheet file format. */
export function builtInFormat(id: number): NumberFormat {
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return { kind: 'time' };
  if ((id >= 14 && id <= 17) || id === 22) return { kind: 'date' };
  if (id === 9 || id === 10) return { kind: 'percent' };
  return PLAIN;
}

/** The kind of a custom format code, read from its first section with bracketed parts and quoted text removed. */
export function customFormat(code: string): NumberFormat {
  const first = (code.split(';')[0] ?? '').replace(/\[[^\]]*\]/g, '');
  const symbol = /[$€£¥]/.exec(first)?.[0];
  const bare = first.replace(/"[^"]*"/g, '').replace(/\\./g, '');
  const dateLetter = /[yd]/i.test(bare);
  if (symbol && !dateLetter) return { kind: 'currency', symbol };
  if (bare.includes('%')) return { kind: 'percent' };
  if (dateLetter) return { kind: 'date' };
  if (/[hs]/i.test(bare) && !/[0#?]/.test(bare)) return { kind: 'time' };
  return PLAIN;
}

/** A number without the float noise of its binary form ("0.30000000000000004" reads "0.3"). */
export function plainNumber(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  return String(Number(value.toPrecision(15)));
}

const pad = (value: number) => String(value).padStart(2, '0');
const DAY_MS = 86_400_000;
// Day 0 of the spreadsheet calendar, counted so that the 29th of February 1900 it wrongly holds drops out
// for every later day.
const EPOCH_MS = Date.UTC(1899, 11, 30);

function clock(fraction: number): string {
  const seconds = Math.round(fraction * 86_400) % 86_400;
  const text = `${pad(Math.floor(seconds / 3600))}:${pad(Math.floor((seconds % 3600) / 60))}`;
  return seconds % 60 === 0 ? text : `${text}:${pad(seconds % 60)}`;
}

/** A date serial as "YYYY-MM-DD", with the time when it holds one. */
export function serialDate(serial: number): string {
  const whole = Math.floor(serial);
  const day = new Date(EPOCH_MS + (whole < 61 ? whole + 1 : whole) * DAY_MS);
  const date = `${day.getUTCFullYear()}-${pad(day.getUTCMonth() + 1)}-${pad(day.getUTCDate())}`;
  const fraction = serial - whole;
  return fraction > 1e-9 ? `${date} ${clock(fraction)}` : date;
}

export function formatNumber(value: number, format: NumberFormat): string {
  switch (format.kind) {
    case 'date':
      return serialDate(value);
    case 'time':
      return clock(value - Math.floor(value));
    case 'percent':
      return `${plainNumber(value * 100)}%`;
    case 'currency':
      return `${value < 0 ? '-' : ''}${format.symbol}${Math.abs(value).toFixed(2)}`;
    default:
      return plainNumber(value);
  }
}

// The legacy 64-colour palette an `indexed` colour points into (0 to 7 repeat 8 to 15).
const LEGACY_PALETTE = [
  '000000', 'FFFFFF', 'FF0000', '00FF00', '0000FF', 'FFFF00', 'FF00FF', '00FFFF',
  '000000', 'FFFFFF', 'FF0000', '00FF00', '0000FF', 'FFFF00', 'FF00FF', '00FFFF',
  '800000', '008000', '000080', '808000', '800080', '008080', 'C0C0C0', '808080',
  '9999FF', '993366', 'FFFFCC', 'CCFFFF', '660066', 'FF8080', '0066CC', 'CCCCFF',
  '000080', 'FF00FF', 'FFFF00', '00FFFF', '800080', '800000', '008080', '0000FF',
  '00CCFF', 'CCFFFF', 'CCFFCC', 'FFFF99', '99CCFF', 'FF99CC', 'CC99FF', 'FFCC99',
  '3366FF', '33CCCC', '99CC00', 'FFCC00', 'FF9900', 'FF6600', '666699', '969696',
  '003366', '339966', '003300', '333300', '993300', '993366', '333399', '333333',
];

export function indexedColour(index: number): string | null {
  return LEGACY_PALETTE[index] ?? null;
}

// The finer palette names folded into the table's fill colours.
const FOLDED: Record<string, string> = { lime: 'green', teal: 'blue', indigo: 'blue', grape: 'purple' };

/** The table fill name for a six-digit (or ARGB eight-digit) colour, or null for none. */
export function fillName(hex: string): string | null {
  const digits = hex.replace(/^#/, '').toLowerCase();
  const rgb = digits.length === 8 ? digits.slice(2) : digits;
  if (!/^[0-9a-f]{6}$/.test(rgb)) return null;
  const exact = Object.entries(TABLE_FILL_COLOURS).find(([, value]) => value.slice(1).toLowerCase() === rgb);
  if (exact) return exact[0];
  const [r, g, b] = [0, 2, 4].map((at) => parseInt(rgb.slice(at, at + 2), 16));
  const max = Math.max(r!, g!, b!);
  const min = Math.min(r!, g!, b!);
  const lightness = (max + min) / 510;
  const saturation = max === min ? 0 : (max - min) / 255 / (1 - Math.abs(2 * lightness - 1));
  // A strong colour would make text on it hard to read: its lighter tint is what the table can show.
  const shown = saturation > 0.5
    ? [r!, g!, b!].map((channel) => Math.round(channel + (255 - channel) * 0.6).toString(16).padStart(2, '0')).join('')
    : rgb;
  const name = paletteColorOf(`#${shown}`, 'background');
  return name ? FOLDED[name] ?? name : null;
}
