// The in-app help: the index of answers per language (English where a language has none), search
// over questions and answers, and the help links each settings surface shows.
import { helpPath } from '../i18n/locales';
import { foldForSearch, parseQueryTerms, termsMatcher } from '../textMatching';

export type HelpEntry = [id: string, group: string, question: string, paragraphs: string[]];
export interface HelpIndex {
  groups: Record<string, string>;
  entries: HelpEntry[];
}

export const HELP_RESULT_LIMIT = 15;
const SNIPPET_REACH = 44;

// Each language's index is its own chunk, fetched the first time help is asked for.
const INDEX_FILES = import.meta.glob<HelpIndex>('./index/*.json', { import: 'default' });

export type IndexLoader = (locale: string) => Promise<HelpIndex>;

const loadIndexFile: IndexLoader = (locale) => {
  const load = INDEX_FILES[`./index/${locale}.json`] ?? INDEX_FILES[`./index/${locale.split('-')[0]}.json`] ?? INDEX_FILES['./index/en.json'];
  if (!load) return Promise.reject(new Error('no help index'));
  return load();
};

const cache = new Map<string, Promise<HelpIndex>>();

/** The help index for a locale, cached; a failed load is forgotten so that the next call tries again. */
export function helpIndex(locale: string, load: IndexLoader = loadIndexFile): Promise<HelpIndex> {
  const cached = cache.get(locale);
  if (cached) return cached;
  const loading = load(locale).then((index) => {
    if (!index || typeof index !== 'object' || !Array.isArray(index.entries)) throw new Error('malformed help index');
    return index;
  });
  cache.set(locale, loading);
  loading.catch(() => cache.delete(locale));
  return loading;
}

/** Forgets every loaded index (tests, a language change that wants a fresh fetch). */
export function forgetHelpIndexes(): void {
  cache.clear();
}

/** A paragraph with its Markdown taken out: link texts kept, marks and code ticks dropped. */
export function plainParagraph(paragraph: string): string {
  return paragraph
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\*\*([^*]+)\*\*/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/^- /gm, '')
    .replace(/\s+/g, ' ')
    .trim();
}

export function plainAnswer(paragraphs: readonly string[]): string {
  return paragraphs.map(plainParagraph).join(' ').replace(/\s+/g, ' ').trim();
}

export interface HelpHit {
  id: string;
  group: string;
  question: string;
  snippet: string;
}

/** Cuts `line` to SNIPPET_REACH characters either side of [start, end), marking each cut with "...". */
function cutAround(line: string, start: number, end: number): string {
  const from = Math.max(0, start - SNIPPET_REACH);
  const to = Math.min(line.length, end + SNIPPET_REACH);
  return `${from > 0 ? '...' : ''}${line.slice(from, to)}${to < line.length ? '...' : ''}`;
}

/** The answer line that holds the whole query, else the first holding any one term, cut around the match. */
export function helpSnippet(paragraphs: readonly string[], query: string): string {
  const lines = paragraphs.flatMap((paragraph) => paragraph.split('\n')).map(plainParagraph).filter((line) => line !== '');
  const whole = foldForSearch(query).trim();
  const find = (needle: string) => {
    for (const line of lines) {
      // Folding keeps lengths for the common scripts; where it does not, the cut is still around the match's neighbourhood.
      const at = foldForSearch(line).indexOf(needle);
      if (at >= 0) return cutAround(line, at, at + needle.length);
    }
    return null;
  };
  if (whole !== '') {
    const hit = find(whole);
    if (hit) return hit;
  }
  for (const term of parseQueryTerms(query)) {
    const hit = find(term.folded);
    if (hit) return hit;
  }
  return lines[0] ?? '';
}

/**
 * The articles answering `query`, at most `limit`: a match in the question, the answer, or the two
 * together; ranked by an exact phrase in the question, the question's rank, an exact phrase in the
 * answer, the answer's rank, then index order. An empty query lists the first articles with their leads.
 */
export function searchHelp(index: HelpIndex, query: string, limit: number = HELP_RESULT_LIMIT): HelpHit[] {
  const lead = (paragraphs: readonly string[]) => plainParagraph(paragraphs[0] ?? '');
  if (query.trim() === '') return index.entries.slice(0, limit).map(([id, group, question, paragraphs]) => ({ id, group, question, snippet: lead(paragraphs) }));
  const matches = termsMatcher(query);
  const scored = index.entries.flatMap(([id, group, question, paragraphs], order) => {
    const answer = plainAnswer(paragraphs);
    const inQuestion = matches(question);
    const inAnswer = matches(answer);
    if (!inQuestion && !inAnswer && !matches(`${question}\n${answer}`)) return [];
    const key = [inQuestion?.exactPhrase ? 0 : 1, inQuestion?.rank ?? 4, inAnswer?.exactPhrase ? 0 : 1, inAnswer?.rank ?? 4, order];
    return [{ key, hit: { id, group, question, snippet: helpSnippet(paragraphs, query) } }];
  });
  scored.sort((a, b) => {
    for (let at = 0; at < a.key.length; at += 1) if (a.key[at] !== b.key[at]) return (a.key[at] ?? 0) - (b.key[at] ?? 0);
    return 0;
  });
  return scored.slice(0, limit).map((entry) => entry.hit);
}

/** The article with `id`, or null when the index lacks it (the caller then opens the web page). */
export function findHelpArticle(index: HelpIndex, id: string): { id: string; group: string; question: string; paragraphs: string[] } | null {
  const entry = index.entries.find(([entryId]) => entryId === id);
  if (!entry) return null;
  const [, group, question, paragraphs] = entry;
  return { id, group: index.groups[group] ?? group, question, paragraphs };
}

/** The help topics each settings surface links to. */
export const HELP_TOPICS = {
  export: ['export'],
  exportEnd: ['backup-strategy'],
  restore: ['restore-backup', 'backup-strategy'],
  vault: ['vault', 'vault-totp'],
  devices: ['device-limit'],
  devicesPro: ['remove-device'],
  storage: ['storage-usage'],
  images: ['image-quality'],
  me: ['what-syncs'],
  pin: ['forgot-pin', 'protect-section'],
  passkeys: ['passkey-sign-in', 'passkey-unlock'],
  biometric: ['passkey-unlock', 'biometric-unlock', 'enable-2fa'],
  phrase: ['phrase-vs-password', 'post-quantum'],
  wellness: ['journal'],
  language: ['translation-quality'],
  burn: ['burn-notes'],
  deleteAccount: ['delete-account'],
  downloads: ['obtainium'],
  about: ['data-location'],
  twoFactor: ['lost-2fa'],
  spaces: ['spaces'],
  dms: ['dead-mans-switch'],
  noteFont: ['note-font'],
  favicons: ['website-icons'],
} as const satisfies Record<string, readonly string[]>;

export type HelpSurface = keyof typeof HELP_TOPICS;

/** The slugs other screens link to directly, beside the surfaces' topics. */
export const LINKED_HELP_SLUGS = ['command-line', 'mcp', 'keyboard-shortcuts', 'import'] as const;

/** A link's help article id when it points at "/help/<slug>" (optionally under a two-letter locale), else null. */
export function helpArticleOfLink(href: string): string | null {
  const match = /^(?:https?:\/\/[^/]+)?(?:\/[a-z]{2}(?:-[a-z]{2})?)?\/help\/([a-z0-9-]+)\/?(?:[?#].*)?$/i.exec(href.trim());
  return match ? (match[1] ?? null) : null;
}

export interface HelpLink {
  topic: string;
  href: string;
  question: string;
}

/**
 * The help links of `surface` for `locale`: each topic's page on the maker's help centre, labelled
 * with its question from `index`. An unknown surface has none; a topic the index lacks is left out,
 * since a bare slug would mean nothing to the reader.
 */
export function helpLinks(surface: string, locale: string, index: HelpIndex, base: string): HelpLink[] {
  const topics: readonly string[] = Object.hasOwn(HELP_TOPICS, surface) ? HELP_TOPICS[surface as HelpSurface] : [];
  return topics.flatMap((topic) => {
    const article = findHelpArticle(index, topic);
    return article ? [{ topic, href: `${base}${helpPath(locale)}/${topic}`, question: article.question }] : [];
  });
}
