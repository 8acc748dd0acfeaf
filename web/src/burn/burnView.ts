// The reader's side of a burn link, apart from the page: reading the fragment, opening the sealed
// text, and taking from the opened payload only what the page knows how to show.
import { base64ToBytes, hexToBytes } from '../crypto/encoding';
import { decryptJson } from '../crypto/seal';
import { isPaletteColor, type PaletteColor } from '../itemStyles/itemStyles';
import { cleanFontName } from '../themes/looks';
import { readSecondsOrFallback } from './burnOptions';
import type { BurnFont, Spacing } from './burnLink';

const NONCE_BYTES = 24;

export interface BurnFragment {
  id: string | null;
  /** The key as 64 hexadecimal digits, or null when absent or malformed. */
  key: string | null;
}

/** Reads "#id=…&k=…"; a key counts only when it is exactly 64 hexadecimal digits. */
export function parseBurnFragment(hash: string): BurnFragment {
  const params = new URLSearchParams(hash.startsWith('#') ? hash.slice(1) : hash);
  const id = params.get('id');
  const key = params.get('k');
  return { id: id !== null && id !== '' ? id : null, key: key !== null && /^[0-9a-fA-F]{64}$/.test(key) ? key : null };
}

export interface ShownField {
  label: string;
  value: string;
  mono: boolean;
}

export interface ShownNote {
  title: string;
  body: string;
  fields: ShownField[];
  spacing: Spacing;
  color: PaletteColor | null;
  font: { family: BurnFont; name: string | null } | null;
  nestedNumbers: 'flat' | 'outline';
  checkedTaskStyle: 'fade-strike' | 'fade' | 'strike' | 'none';
  seconds: number;
}

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;

const FONTS: readonly BurnFont[] = ['sans', 'serif', 'mono'];

/** The payload as the page shows it: every part checked, unknown values read as the defaults. */
export function sanitizeBurnPayload(value: Record<string, unknown>): ShownNote {
  const fields = Array.isArray(value.fields)
    ? value.fields.flatMap((entry: unknown): ShownField[] => {
        if (typeof entry !== 'object' || entry === null) return [];
        const { label, value: text, mono } = entry as Record<string, unknown>;
        return typeof label === 'string' && typeof text === 'string' ? [{ label, value: text, mono: mono === true }] : [];
      })
    : [];
  const name = typeof value.fontName === 'string' ? cleanFontName(value.fontName) : '';
  const family = typeof value.font === 'string' && (FONTS as readonly string[]).includes(value.font) ? (value.font as BurnFont) : null;
  const font = family ? { family, name: name || null } : name ? { family: 'sans' as const, name } : null;
  return {
    title: typeof value.title === 'string' ? value.title : '',
    body: typeof value.body === 'string' ? value.body : '',
    fields,
    spacing: oneOf(value.spacing, ['tight', 'compact', 'normal'] as const, 'compact'),
    color: isPaletteColor(value.color) ? value.color : null,
    font,
    nestedNumbers: oneOf(value.nestedNumbers, ['flat', 'outline'] as const, 'flat'),
    checkedTaskStyle: oneOf(value.checkedTaskStyle, ['fade-strike', 'fade', 'strike', 'none'] as const, 'fade-strike'),
    seconds: readSecondsOrFallback(value.readSeconds),
  };
}

/** Opens the service's Base64 text with the link's key; null when it does not open or is not an object. */
export function openBurnText(text: string, keyHex: string): Record<string, unknown> | null {
  const key = hexToBytes(keyHex);
  try {
    const bytes = base64ToBytes(text);
    if (bytes.length <= NONCE_BYTES) return null;
    const opened = decryptJson(bytes.subarray(NONCE_BYTES), bytes.subarray(0, NONCE_BYTES), key);
    return typeof opened === 'object' && opened !== null && !Array.isArray(opened) ? (opened as Record<string, unknown>) : null;
  } catch {
    // A text that is not Base64, fails authentication or is not JSON: the link does not fit this note.
    return null;
  } finally {
    key.fill(0);
  }
}

/** "m:ss" of the seconds left. */
export function clockText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

const EMOJI_FONTS = '"Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", "Noto Color Emoji"';
const FONT_VARIABLES: Record<BurnFont, string> = { sans: 'var(--zq-font-ui)', serif: 'var(--zq-font-reading)', mono: 'var(--zq-font-mono)' };

/** The CSS font family of the shown note; the name was cleaned of everything that could end the value. */
export function burnFontFamily(font: ShownNote['font']): string | null {
  if (!font) return null;
  return `${font.name ? `"${font.name}", ` : ''}${FONT_VARIABLES[font.family]}, ${EMOJI_FONTS}`;
}

export const lineHeightOf = (spacing: Spacing): number => (spacing === 'tight' ? 1.42 : spacing === 'normal' ? 1.65 : 1.62);
