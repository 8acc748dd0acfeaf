// Bare web and e-mail addresses in imported writing become autolinks, so they open with a click
// as they did in the program they came from. Code and text that already links stay as they are.
import { scanFenceLine, type OpenFence } from '../syntax/fence';
import type { ImportConverter, ParsedImport } from './importTypes';

const WRITING_TYPES = new Set(['note', 'task', 'journal', 'event']);

// Inline code, Markdown links and pictures (with nested brackets one level deep), and autolinks or tags in angle brackets.
const LINKED_SPAN = /`+[^`]*`+|!?\[(?:[^\][]|\[[^\][]*\])*\]\([^)\s]*(?:\s[^)]*)?\)|<[^<>\s]+>/g;
const ADDRESS = /(?:https?:\/\/|mailto:)[^\s<>]+|[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/gi;
const TRAILING = new Set(['.', ',', ';', ':', '!', '?', '"', "'", '}', '*', '_', '~']);
const LEFT_AFTER = new Set(['/', '@', ':', '<']);
const EMAIL_CHAR = /[A-Za-z0-9._%+-]/;

const count = (text: string, char: string): number => text.split(char).length - 1;

/** The address without what a sentence put after it: punctuation, and closing brackets it does not open. */
function trimAddress(address: string): string {
  let end = address.length;
  while (end > 0) {
    const last = address[end - 1]!;
    const head = address.slice(0, end);
    if (TRAILING.has(last)) end -= 1;
    else if (last === ')' && count(head, ')') > count(head, '(')) end -= 1;
    else if (last === ']' && count(head, ']') > count(head, '[')) end -= 1;
    else break;
  }
  return address.slice(0, end);
}

function linkifyText(text: string): string {
  return text.replace(ADDRESS, (match, offset: number, whole: string) => {
    const before = offset > 0 ? whole[offset - 1]! : '';
    if (LEFT_AFTER.has(before)) return match;
    const web = /^(?:https?:\/\/|mailto:)/i.test(match);
    if (!web && EMAIL_CHAR.test(before)) return match;
    const address = trimAddress(match);
    if (address === '' || (web && /^(?:https?:\/\/|mailto:)$/i.test(address))) return match;
    return `<${address}>${match.slice(address.length)}`;
  });
}

function linkifyLine(line: string): string {
  let out = '';
  let from = 0;
  for (const span of line.matchAll(LINKED_SPAN)) {
    out += linkifyText(line.slice(from, span.index)) + span[0];
    from = span.index + span[0].length;
  }
  return out + linkifyText(line.slice(from));
}

/** The body with its bare addresses as autolinks, outside fenced code and existing links. */
export function linkifyBody(body: string): string {
  if (!/https?:\/\/|mailto:|@/i.test(body)) return body;
  let fence: OpenFence | null = null;
  return body
    .split('\n')
    .map((line) => {
      const scan = scanFenceLine(fence, line);
      const inside = fence !== null || scan.isFence;
      fence = scan.fence;
      return inside ? line : linkifyLine(line);
    })
    .join('\n');
}

/** Linkifies the writing of a parsed import; answers how many bodies changed. */
export function linkifyParsed(parsed: ParsedImport): number {
  let changed = 0;
  for (const item of parsed.notes) {
    if (!WRITING_TYPES.has(item.type ?? 'note') || typeof item.body !== 'string') continue;
    const body = linkifyBody(item.body);
    if (body !== item.body) {
      item.body = body;
      changed += 1;
    }
  }
  return changed;
}

/** The converter wrapped once: after it answers, bare addresses link, and the count is told as a transform text. */
export function linkifyImport(converter: ImportConverter, madeClickable: (count: number) => string): ImportConverter {
  return async (file, progress) => {
    const parsed = await converter(file, progress);
    const changed = linkifyParsed(parsed);
    if (changed > 0) parsed.transforms = [...parsed.transforms, madeClickable(changed)];
    return parsed;
  };
}
