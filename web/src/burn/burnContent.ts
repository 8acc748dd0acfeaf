// What of a note a burn link can carry: its text, with pictures and attached files left out (they
// live in the account's storage, which the reader cannot open), and the labelled fields of vault
// items and contacts.
import { vaultItemFields, type FieldWords } from '../export/vaultFields';
import { parseLinkBody } from '../vault/bodies';

export interface BurnField {
  label: string;
  value: string;
  mono?: boolean;
  secret?: boolean;
}

export interface BurnContent {
  body: string;
  /** Pictures or files were taken out of the text. */
  stripped: boolean;
  fields: BurnField[];
}

const NOT_SHAREABLE = new Set(['drawing', 'canvas', 'doodle', 'template']);
// Item ids are 36-character UUIDs; the character class is loose on purpose, as any reference that
// names such an id is one the reader could not open.
const ID = '[0-9A-Za-z-]{36}';
const HAS_EMBED = new RegExp(`zq:(?:img|file)/${ID}`);
const EMBEDS = [
  // A picture, with an optional title: ![alt](zq:img/ID "title")
  new RegExp(`!\\[(?:\\\\.|[^\\]\\\\\\n])*\\]\\(zq:img/${ID}[^)\\n]*\\)`, 'g'),
  // An attached file: [name|size|type](zq:file/ID)
  new RegExp(`\\[(?:\\\\.|[^\\]\\\\\\n])*\\]\\(zq:file/${ID}[^)\\n]*\\)`, 'g'),
  // A picture written as HTML.
  new RegExp(`<img\\b[^>]*zq:img/${ID}[^>]*>`, 'gi'),
  // A bare reference left anywhere else.
  new RegExp(`zq:(?:img|file)/${ID}`, 'g'),
];

export function stripEmbeds(text: string): string {
  let out = text;
  for (const pattern of EMBEDS) out = out.replace(pattern, '');
  return out
    .split('\n')
    // A picture on a line of its own often ends in a hard break, which then stands alone.
    .map((line) => (line.trim() === '\\' ? '' : line))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/**
 * The text and fields a burn link of this note carries; null when there is nothing to share
 * (drawings, canvases, doodles, templates, and notes that hold only pictures or files).
 */
export function burnableContent(note: { type?: string; body: string }, words: FieldWords): BurnContent | null {
  const type = note.type ?? 'note';
  if (NOT_SHAREABLE.has(type)) return null;
  const list = vaultItemFields(note, words);
  const fields: BurnField[] = (list?.fields ?? []).map((entry) => ({
    label: entry.label,
    value: entry.value,
    ...(entry.mono ? { mono: true } : {}),
    ...(entry.secret ? { secret: true } : {}),
  }));
  let text: string;
  if (type === 'link') {
    const link = parseLinkBody(note.body);
    const address = link.url.trim();
    text = address !== '' ? `<${address}>${link.notes.trim() !== '' ? `\n\n${link.notes}` : ''}` : link.notes;
  } else if (list) {
    text = list.notes;
  } else {
    text = note.body;
  }
  if (!HAS_EMBED.test(text)) return { body: text, stripped: false, fields };
  const body = stripEmbeds(text);
  if (body === '' && fields.length === 0) return null;
  return { body, stripped: true, fields };
}

// Whether anything is shareable does not depend on the labels, only on the values.
const NEUTRAL_WORDS: FieldWords = {
  label: (key) => key,
  customField: '',
  notes: '',
  files: '',
  yes: '1',
  no: '0',
  addressLines: (address) => Object.values(address).filter((part): part is string => typeof part === 'string' && part.trim() !== ''),
  labelled: (group) => group,
  language: 'en',
};

/** Whether the note has anything a burn link can carry (the note menu's "Burn" is disabled otherwise). */
export function canBurn(note: { type?: string; body: string }): boolean {
  return burnableContent(note, NEUTRAL_WORDS) !== null;
}
