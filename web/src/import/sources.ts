// The programs an import reads from: one row per source with its files, tag and picker group, the
// cards the picker builds from them, and the converters that plug in as each source's reader lands.
import { linkifyImport } from './linkify';
import type { ImportConverter } from './importTypes';

export type SourceGroup = 'notes' | 'journal' | 'files' | 'tasks' | 'drawings' | 'places' | 'calendar' | 'contacts' | 'bookmarks' | 'passwords' | 'none';

export type SourceAlias = { key: string; label: string; icon: string; fileTypes: string; descKey?: string; guide?: string; sortKey?: string };

export type ImportSource = {
  id: string;
  label: string;
  description: string;
  labelKey?: string;
  descKey?: string;
  accept: string;
  sourceTag: string;
  group: SourceGroup;
  icon: string;
  fileTypes: string;
  guide?: string;
  counted: boolean;
  restore: boolean;
  aliases: SourceAlias[];
  sortKey?: string;
  searchKeywords: string[];
};

const COUNTED = new Set(['tessellarium', 'google-keep', 'browser-bookmarks', 'vcard', 'apple-notes', 'apple-journal', 'samsung-notes', 'simplenote', 'standard-notes', 'browser-passwords', 'obsidian', 'markdown-folder']);
const MARKDOWN_ACCEPT = '.md,.markdown,.mdown,.mkd,.txt,.zip';

type Row = [id: string, label: string, accept: string, sourceTag: string, group: SourceGroup, extra?: Partial<ImportSource>];

const GEO = (sortKey: string): Partial<ImportSource> => ({ sortKey });

const ROWS: Row[] = [
  ['tessellarium', 'Tessellarium full backup', '.zip', '', 'none', { restore: true }],
  ['google-keep', 'Google Keep', '.zip,.json', 'google', 'notes'],
  ['browser-bookmarks', 'Browser bookmarks', '.html,.htm,.zip', '', 'bookmarks'],
  ['raindrop', 'Raindrop.io', '.csv,.zip', 'raindrop', 'bookmarks'],
  ['vcard', 'Contacts (vCard)', '.vcf,.vcard', '', 'contacts'],
  ['google-calendar', 'Google Calendar', '.ics,.zip', '', 'calendar', { aliases: [{ key: 'apple-calendar', label: 'Apple Calendar', icon: 'calendar', fileTypes: '.ics' }] }],
  ['excalidraw', 'Excalidraw', '.excalidraw,.md,.zip', 'excalidraw', 'drawings'],
  ['obsidian-canvas', 'Obsidian Canvas', '.canvas,.zip', 'obsidian', 'drawings'],
  ['gpx', 'GPX tracks', '.gpx,.zip', 'gpx', 'places', GEO('0')],
  ['strava', 'Strava', '.zip,.gpx', 'strava', 'places', GEO('1')],
  ['google-maps', 'Google Maps', '.json,.geojson,.csv,.kml,.kmz,.zip', 'google-maps', 'places', GEO('2')],
  ['organic-maps', 'Organic Maps', '.kmz,.kml,.gpx,.zip', 'organic-maps', 'places', GEO('3')],
  ['kml-geojson', 'KML & GeoJSON', '.kml,.kmz,.geojson,.json,.zip', 'map', 'places', GEO('4')],
  ['evernote', 'Evernote', '.enex,.zip', 'evernote', 'notes'],
  ['apple-notes', 'Apple Notes', '.zip', 'apple', 'notes'],
  ['apple-journal', 'Apple Journal', '.zip', 'apple-journal', 'journal'],
  ['day-one', 'Day One', '.zip,.json', 'day-one', 'journal'],
  ['microsoft-to-do', 'Microsoft To Do', '.zip,.json', 'microsoft-to-do', 'tasks'],
  ['todoist', 'Todoist', '.zip,.csv', 'todoist', 'tasks'],
  ['daylio', 'Daylio', '.daylio,.csv,.zip', 'daylio', 'journal'],
  ['diaro', 'Diaro', '.zip,.xml,.drxml,.denc', 'diaro', 'journal', { sortKey: 'diar0' }],
  ['diarium', 'Diarium', '.zip,.json', 'diarium', 'journal'],
  ['google-journal', 'Google Journal', '.zip', 'google-journal', 'journal'],
  ['samsung-notes', 'Samsung Notes', '.zip,.txt,.docx', 'samsung', 'notes'],
  ['simplenote', 'Simplenote', '.zip,.json', 'simplenote', 'notes'],
  ['standard-notes', 'Standard Notes', '.zip,.txt', 'standardnotes', 'notes'],
  ['bitwarden', 'Bitwarden', '.json,.zip', 'bitwarden', 'passwords'],
  ['browser-passwords', 'Browser passwords', '.csv,.zip', 'browser', 'passwords'],
  ['keepassxc', 'KeePassXC', '.xml,.csv', 'keepassxc', 'passwords'],
  ['keepass', 'KeePass', '.xml,.csv', 'keepass', 'passwords'],
  ['lastpass', 'LastPass', '.csv', 'lastpass', 'passwords'],
  ['nordpass', 'NordPass', '.csv', 'nordpass', 'passwords'],
  ['proton-pass', 'Proton Pass', '.zip,.csv,.pgp', 'proton-pass', 'passwords'],
  ['1password', '1Password', '.1pux,.csv', '1password', 'passwords'],
  ['enpass', 'Enpass', '.json', 'enpass', 'passwords'],
  ['dashlane', 'Dashlane', '.zip,.csv,.dash', 'dashlane', 'passwords'],
  ['msecure', 'mSecure', '.csv', 'msecure', 'passwords'],
  ['obsidian', 'Obsidian', '.zip,.canvas', 'obsidian', 'notes'],
  ['notesnook', 'Notesnook', '.zip,.nnbackupz', 'notesnook', 'notes'],
  ['notion', 'Notion', '.zip', 'notion', 'notes'],
  ['joplin', 'Joplin', '.jex,.zip', 'joplin', 'notes'],
  ['anytype', 'Anytype', '.zip', 'anytype', 'notes'],
  ['capacities', 'Capacities', '.zip', 'capacities', 'notes'],
  ['craft', 'Craft', '.zip,.textpack,.md', 'craft', 'notes'],
  ['siyuan', 'SiYuan', '.zip', 'siyuan', 'notes'],
  ['onenote', 'OneNote', '.onepkg,.one,.zip', 'onenote', 'notes'],
  ['bear', 'Bear', '.bear2bk,.zip', 'bear', 'notes'],
  ['upnote', 'UpNote', '.md,.html,.zip', 'upnote', 'notes'],
  ['typora', 'Typora', MARKDOWN_ACCEPT, 'typora', 'notes'],
  ['ia-writer', 'iA Writer', MARKDOWN_ACCEPT, 'ia-writer', 'notes'],
  ['zettlr', 'Zettlr', MARKDOWN_ACCEPT, 'zettlr', 'notes'],
  ['nextcloud-notes', 'Nextcloud Notes', MARKDOWN_ACCEPT, 'nextcloud-notes', 'notes'],
  ['markdown-folder', 'Markdown files', MARKDOWN_ACCEPT, 'markdown', 'notes'],
  ['spreadsheets', 'Spreadsheets', '.xlsx,.ods,.csv,.tsv,.xls,.zip,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/vnd.oasis.opendocument.spreadsheet,text/csv,text/tab-separated-values,application/vnd.ms-excel,application/zip', 'spreadsheet', 'notes'],
  ['documents', 'Document files', '.docx,.odt,.doc,.zip,application/vnd.openxmlformats-officedocument.wordprocessingml.document,application/vnd.oasis.opendocument.text,application/msword,application/zip', 'document', 'notes'],
];

const BROWSERS = ['Brave', 'Chrome', 'Edge', 'Firefox', 'Safari', 'Vivaldi'];

function browserAliases(source: 'browser-bookmarks' | 'browser-passwords'): SourceAlias[] {
  const plain = source === 'browser-bookmarks' ? '.html' : '.csv';
  return BROWSERS.map((browser) => ({
    key: `${browser.toLowerCase()}-${source === 'browser-bookmarks' ? 'bookmarks' : 'passwords'}`,
    label: browser,
    icon: 'browser',
    fileTypes: browser === 'Safari' ? `${plain}, .zip` : plain,
  }));
}

/** The text under a card's title: the accepted extensions, without media types. */
const fileTypesOf = (accept: string): string => accept.split(',').filter((entry) => entry.startsWith('.')).join(', ');

const GROUP_ICON: Record<SourceGroup, string> = {
  notes: 'note', journal: 'journal', files: 'file', tasks: 'task', drawings: 'drawing', places: 'place', calendar: 'calendar',
  contacts: 'address-book', bookmarks: 'bookmark', passwords: 'key', none: 'archive',
};

export const IMPORT_SOURCES: readonly ImportSource[] = ROWS.map(([id, label, accept, sourceTag, group, extra = {}]) => {
  let aliases = extra.aliases ?? [];
  if (id === 'browser-bookmarks') aliases = browserAliases('browser-bookmarks');
  if (id === 'browser-passwords') {
    aliases = [{ key: 'apple-passwords', label: 'Apple Passwords', icon: 'key', fileTypes: '.csv', sortKey: '0-apple-passwords' }, ...browserAliases('browser-passwords')];
  }
  return {
    id, label, description: '', descKey: `sourceDesc.${id}`, accept, sourceTag, group, icon: GROUP_ICON[group], fileTypes: fileTypesOf(accept),
    counted: COUNTED.has(id), restore: false, searchKeywords: [], ...extra, aliases,
  };
});

// Converters register as their readers land; a source without one shows a disabled card.
const converters = new Map<string, ImportConverter>();
const extraSources: ImportSource[] = [];
let version = 0;
const listeners = new Set<() => void>();

/** Plugs a converter in for a source (a row of its own may come along); answers the function that takes it out. */
export function registerImportConverter(id: string, converter: ImportConverter, row?: ImportSource): () => void {
  converters.set(id, converter);
  if (row) extraSources.push(row);
  version += 1;
  listeners.forEach((listener) => listener());
  return () => {
    if (converters.get(id) === converter) converters.delete(id);
    if (row) extraSources.splice(extraSources.indexOf(row), 1);
    version += 1;
    listeners.forEach((listener) => listener());
  };
}

export const onSourcesChanged = (listener: () => void): (() => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};
export const sourcesVersion = (): number => version;

export function allSources(): ImportSource[] {
  return [...IMPORT_SOURCES, ...extraSources];
}

export const sourceEnabled = (id: string): boolean => converters.has(id);

/** The source's converter wrapped so that bare addresses link afterwards; null while the source has none. */
export function converterFor(id: string, madeClickable: (count: number) => string): ImportConverter | null {
  const converter = converters.get(id);
  return converter ? linkifyImport(converter, madeClickable) : null;
}

export type PickerGroup = 'notes' | 'tasks' | 'drawings' | 'places' | 'calendar' | 'bookmarks' | 'passwords';
export const PICKER_GROUPS: readonly PickerGroup[] = ['notes', 'tasks', 'drawings', 'places', 'calendar', 'bookmarks', 'passwords'];

const PICKER_GROUP_OF: Record<SourceGroup, PickerGroup | null> = {
  notes: 'notes', journal: 'notes', files: 'notes', tasks: 'tasks', drawings: 'drawings', places: 'places', calendar: 'calendar',
  contacts: 'calendar', bookmarks: 'bookmarks', passwords: 'passwords', none: null,
};

export type SourceCard = {
  key: string;
  source: ImportSource;
  label: string;
  icon: string;
  fileTypes: string;
  descKey?: string;
  guide?: string;
  sortKey: string;
  group: PickerGroup;
  keywords: string[];
  helpId: string;
};

export const WEBCAL_CARD_KEY = 'webcal';

/** Every card the picker shows, by group, each group in `sortKey` order (plain code-unit order). */
export function buildCards(sources: readonly ImportSource[] = allSources()): SourceCard[] {
  const cards: SourceCard[] = [];
  for (const source of sources) {
    const group = PICKER_GROUP_OF[source.group];
    if (group === null || source.icon === '') continue;
    const base = { source, group, keywords: source.searchKeywords };
    const card: SourceCard = { ...base, key: source.id, label: source.label, icon: source.icon, fileTypes: source.fileTypes, sortKey: source.sortKey ?? source.label.toLowerCase(), helpId: `import.${source.id}` };
    if (source.descKey) card.descKey = source.descKey;
    if (source.guide) card.guide = source.guide;
    cards.push(card);
    for (const alias of source.aliases) {
      const aliasCard: SourceCard = {
        ...base, key: alias.key, label: alias.label, icon: alias.icon, fileTypes: alias.fileTypes, sortKey: alias.sortKey ?? alias.label.toLowerCase(),
        helpId: alias.descKey ? `import.alias.${alias.key}` : `import.${source.id}`,
      };
      const descKey = alias.descKey ?? source.descKey;
      if (descKey) aliasCard.descKey = descKey;
      const guide = alias.guide ?? source.guide;
      if (guide) aliasCard.guide = guide;
      cards.push(aliasCard);
    }
  }
  const order = (card: SourceCard) => PICKER_GROUPS.indexOf(card.group);
  return cards.sort((a, b) => order(a) - order(b) || (a.sortKey < b.sortKey ? -1 : a.sortKey > b.sortKey ? 1 : 0));
}

/**
 * The cards whose label, file types, group heading or keywords match the query; with no match,
 * the "Markdown files" card alone and `noMatch`.
 */
export function filterCards(
  cards: readonly SourceCard[],
  query: string,
  matches: (query: string, text: string) => boolean,
  heading: (group: PickerGroup) => string,
): { cards: SourceCard[]; noMatch: boolean } {
  if (query.trim() === '') return { cards: [...cards], noMatch: false };
  const kept = cards.filter((card) => [card.label, card.fileTypes, heading(card.group), ...card.keywords].some((text) => matches(query, text)));
  if (kept.length > 0) return { cards: kept, noMatch: false };
  return { cards: cards.filter((card) => card.key === 'markdown-folder'), noMatch: true };
}

/** The file chooser's filter: everything on Android, whose chooser greys out what it cannot map. */
export function chooserAccept(source: ImportSource, platform: string): string {
  return platform === 'android' ? '*/*' : source.accept;
}
