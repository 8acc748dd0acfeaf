// The registry behind the settings search: one entry per category (its section entry) and one per
// setting row, in the order results keep when they tie. Each row in a pane carries its entry's id in
// `data-setting`, so a chosen result can be scrolled to.

export const CATEGORY_IDS = [
  'stats', 'templates', 'import', 'backup', 'plan', 'storage', 'security', 'me', 'design', 'editor', 'tasks', 'formatBar',
  'lists', 'trackers', 'language', 'date', 'hotkeys', 'system', 'autofill', 'downloads', 'commandLine', 'about', 'help',
] as const;
export type CategoryId = (typeof CATEGORY_IDS)[number];

/** Where an entry is offered; see `conditionHolds`. */
export type SettingCondition =
  | 'keyboard' | 'realAccount' | 'desktopApp' | 'appSize' | 'captureBlock' | 'clearClipboard' | 'commandLine' | 'plugins'
  | 'phoneApp' | 'phoneAutofill' | 'healthSync' | 'ownStorageOpen';

export interface SettingEntry {
  readonly id: string;
  readonly section: CategoryId;
  readonly tab?: string;
  /** A translation key, or with `brand` a product name shown as it stands. */
  readonly label: string;
  readonly brand?: true;
  readonly options?: readonly string[];
  /** Keywords live under 'settingsSearch:keywords.<id with . replaced by _>'. */
  readonly keywords?: true;
  readonly shownOn?: SettingCondition;
  readonly isSection?: true;
}

/** The device facts the conditions read; `settingsConditions()` gives this program's. */
export interface SettingsConditions {
  touchOnly: boolean;
  demo: boolean;
  desktopApp: boolean;
  captureBlock: boolean;
  clearClipboard: boolean;
  plugins: boolean;
  phoneApp: boolean;
  ownStorageOpen: boolean;
}

export function conditionHolds(condition: SettingCondition | undefined, facts: SettingsConditions): boolean {
  switch (condition) {
    case undefined:
      return true;
    case 'keyboard':
      return !facts.touchOnly;
    case 'realAccount':
      return !facts.demo;
    case 'desktopApp':
    case 'appSize':
      return facts.desktopApp;
    // The command line also pairs from the web app (cloud mode), so its section is everywhere.
    case 'commandLine':
      return true;
    case 'captureBlock':
      return facts.captureBlock;
    case 'clearClipboard':
      return facts.clearClipboard;
    case 'plugins':
      return facts.plugins;
    case 'phoneApp':
    case 'phoneAutofill':
    case 'healthSync':
      return facts.phoneApp;
    case 'ownStorageOpen':
      return facts.ownStorageOpen;
  }
}

export const settingKeySuffix = (id: string): string => id.replace(/\./g, '_');
export const categoryLabelKey = (category: CategoryId): string => `settings:window.category.${category}`;
export const settingLabelKey = (id: string): string => `settingsSearch:labels.${settingKeySuffix(id)}`;
export const keywordKey = (id: string): string => `settingsSearch:keywords.${settingKeySuffix(id)}`;

const SECTION_CONDITIONS: Partial<Record<CategoryId, SettingCondition>> = {
  hotkeys: 'keyboard',
  system: 'appSize',
  autofill: 'phoneAutofill',
  commandLine: 'commandLine',
};

type Row = { tab?: string; shownOn?: SettingCondition; options?: number; keywords?: true };
type Rows = ReadonlyArray<string | readonly [string, Row]>;

// Import sources named after a product keep that name in every language.
const IMPORT_SOURCES: ReadonlyArray<readonly [string, string | null]> = [
  ['browser-bookmarks', null], ['raindrop', 'Raindrop.io'], ['vcard', null], ['anytype', 'Anytype'], ['apple-journal', 'Apple Journal'],
  ['apple-notes', 'Apple Notes'], ['bear', 'Bear'], ['capacities', 'Capacities'], ['craft', 'Craft'], ['day-one', 'Day One'],
  ['daylio', 'Daylio'], ['diaro', 'Diaro'], ['diarium', 'Diarium'], ['documents', null], ['evernote', 'Evernote'],
  ['excalidraw', 'Excalidraw'], ['google-calendar', 'Google Calendar'], ['google-keep', 'Google Keep'], ['google-maps', 'Google Maps'],
  ['gpx', null], ['ia-writer', 'iA Writer'], ['joplin', 'Joplin'], ['kml-geojson', null], ['markdown-folder', null],
  ['microsoft-to-do', 'Microsoft To Do'], ['nextcloud-notes', 'Nextcloud Notes'], ['notesnook', 'Notesnook'], ['notion', 'Notion'],
  ['obsidian', 'Obsidian'], ['obsidian-canvas', 'Obsidian Canvas'], ['onenote', 'OneNote'], ['organic-maps', 'Organic Maps'],
  ['google-journal', 'Google Journal'], ['samsung-notes', 'Samsung Notes'], ['simplenote', 'Simplenote'], ['siyuan', 'SiYuan'],
  ['spreadsheets', null], ['standard-notes', 'Standard Notes'], ['strava', 'Strava'], ['todoist', 'Todoist'], ['typora', 'Typora'],
  ['upnote', 'UpNote'], ['zettlr', 'Zettlr'], ['1password', '1Password'], ['bitwarden', 'Bitwarden'], ['dashlane', 'Dashlane'],
  ['enpass', 'Enpass'], ['keepass', 'KeePass'], ['keepassxc', 'KeePassXC'], ['lastpass', 'LastPass'], ['msecure', 'mSecure'],
  ['nordpass', 'NordPass'], ['proton-pass', 'Proton Pass'], ['browser-passwords', null],
];

const KW = { keywords: true } as const;

// Setting rows per section, in registry order; a row with options names how many choices it has.
const SETTING_ROWS: ReadonlyArray<readonly [CategoryId, Rows]> = [
  ['stats', [
    ['stats.writing', { tab: 'writing' }], ['stats.streak', { tab: 'writing' }], ['stats.milestones', { tab: 'writing' }],
    ['stats.wellness', { tab: 'wellness' }], ['stats.overview', { tab: 'wellness' }], ['stats.medication', { tab: 'medication' }],
    ['stats.patterns', { tab: 'mood' }], ['stats.moodTrend', { tab: 'mood' }], ['stats.yearInPixels', { tab: 'mood' }],
  ]],
  ['date', [
    ['journals.titles', { tab: 'format' }], ['journals.suffix', { tab: 'format' }], ['language.dateFormat', { tab: 'format' }],
    ['language.clock', { tab: 'format', options: 2 }], ['language.units', { tab: 'format', options: 2 }],
    ['calendar.alertTimed', { tab: 'calendar' }], ['calendar.alertAllDay', { tab: 'calendar' }], ['calendar.alertBirthday', { tab: 'calendar' }],
    ['calendar.alertVaultExpiry', { tab: 'calendar' }], ['calendar.reminderTitles', { tab: 'calendar' }], ['calendar.where', { tab: 'calendar' }],
    ['calendar.weekStart', { tab: 'calendar' }], ['calendar.weekNumbers', { tab: 'calendar' }], ['calendar.hours', { tab: 'calendar' }],
    ['calendar.feeds', { tab: 'calendar' }], ['date.vedud', { tab: 'vedud' }],
  ]],
  ['import', [
    ['import.import', { tab: 'import' }], ['import.webcal', { tab: 'import' }],
    // import.source.* rows are spliced in here (see below).
    ['import.export', { tab: 'export' }], ['export.notesMarkdown', { tab: 'export' }], ['export.htmlArchive', { tab: 'export' }],
    ['export.docxArchive', { tab: 'export' }], ['export.textBackup', { tab: 'export' }], ['export.bookmarks', { tab: 'export' }],
    ['export.contacts', { tab: 'export' }], ['export.calendar', { tab: 'export' }], ['export.drawings', { tab: 'export' }],
    ['export.places', { tab: 'export' }], ['export.vault', { tab: 'export' }],
    ['import.wellness', { tab: 'wellness' }], ['wellness.aiPrompt', { tab: 'wellness' }], ['wellness.doctorReport', { tab: 'wellness' }],
    ['wellness.json', { tab: 'wellness' }], ['wellness.csv', { tab: 'wellness' }],
  ]],
  ['backup', [
    ['export.zipBackup', { tab: 'manual' }], ['export.encryptedZip', { tab: 'manual' }], ['export.encryptedBackup', { tab: 'manual' }],
    ['export.settingsBackup', { tab: 'manual' }], ['backup.manual', { tab: 'manual', keywords: true }], ['import.automatic', { tab: 'automatic' }],
    ['import.restore', { tab: 'restore' }], ['restore.fullBackup', { tab: 'restore' }], ['restore.encryptedBackup', { tab: 'restore' }],
    ['restore.settingsBackup', { tab: 'restore' }], ['restore.resetSettings', { tab: 'restore' }],
  ]],
  ['plan', [
    ['plan.devices', { tab: 'overview' }], ['plan.signOut', { tab: 'overview' }], ['plan.dangerZone', { tab: 'overview' }],
    ['account.connectedAccounts', { tab: 'connectedAccounts', shownOn: 'realAccount' }], ['security.custody', { tab: 'keyCustody', shownOn: 'realAccount' }],
  ]],
  ['storage', [
    ['storage.quota', { tab: 'usage' }], ['storage.usage', { tab: 'usage' }], ['storage.images', { tab: 'images' }],
    ['images.spaceSaver', { tab: 'images' }], ['images.compression', { tab: 'images' }], ['images.contactPhotos', { tab: 'images' }],
    ['images.photoLocation', { tab: 'images' }], ['images.removeLocation', { tab: 'images' }],
    ['storage.own', { tab: 'usage', shownOn: 'ownStorageOpen', keywords: true }],
  ]],
  ['security', [
    ['security.pin', { tab: 'pin', keywords: true }], ['security.duressPin', { tab: 'pin' }], ['security.setPin', { tab: 'pin' }], ['security.removePin', { tab: 'pin' }],
    ['security.biometric', { tab: 'biometric' }], ['security.enableBiometric', { tab: 'biometric' }], ['security.biometricSetUpAgain', { tab: 'biometric' }],
    ['security.appLock', KW], 'security.relockAfter', 'security.reaskAfter',
    ['security.blockCapture', { shownOn: 'captureBlock' }], ['security.clearClipboard', { shownOn: 'clearClipboard', keywords: true }],
    ['security.phrase', { tab: 'phrase', keywords: true }], 'security.passkeys', ['security.twoFactor', { tab: 'twoFactor', shownOn: 'realAccount', keywords: true }],
    ['security.qrCode', { tab: 'phrase' }], ['security.copyPhrase', { tab: 'phrase' }],
  ]],
  ['autofill', [['security.phoneAutofill', { shownOn: 'phoneAutofill' }]]],
  ['me', ['me.thisDevice', 'me.pauseSync', 'me.filesWifiOnly', 'me.where', 'me.accountId', 'me.activity', 'me.dms']],
  ['lists', [
    ['appearance.reopenLastOpen', { tab: 'general' }], ['appearance.openInTabs', { tab: 'general' }], ['appearance.favicons', { tab: 'general' }],
    ['appearance.startView', { tab: 'general' }], ['appearance.view', { tab: 'general' }], ['appearance.spaces', { tab: 'spaces' }],
    ['appearance.sidebar', { tab: 'sidebar' }],
  ]],
  ['design', [
    ['appearance.mode', { options: 3, keywords: true }], 'appearance.theme', 'appearance.customThemes',
    ['appearance.appZoom', { shownOn: 'appSize', keywords: true }], 'appearance.iconWeight', 'appearance.themeIcons', 'appearance.tintNotes',
  ]],
  ['editor', [
    ['appearance.textSize', { tab: 'display', options: 5, keywords: true }], ['appearance.lineSpacing', { tab: 'display', options: 3, keywords: true }],
    ['appearance.contentWidth', { tab: 'display', options: 3 }], ['appearance.editor', { tab: 'display', options: 2 }],
    ['appearance.openReadOnly', { tab: 'behavior' }], ['appearance.copyFormat', { tab: 'behavior', options: 2 }],
    ['appearance.pasteFormat', { tab: 'behavior', options: 2 }], ['appearance.invisibles', { tab: 'display' }], ['appearance.lineNumbers', { tab: 'display' }],
    ['appearance.pageNumbers', { tab: 'display' }], ['appearance.linkModifier', { tab: 'behavior' }], ['appearance.typedSymbols', { tab: 'behavior' }],
    ['appearance.linkSuggestions', { tab: 'behavior' }], ['appearance.smartConnectionsLink', { tab: 'behavior', shownOn: 'plugins' }],
    ['appearance.noteFont', { tab: 'display', options: 3, keywords: true }], ['appearance.nestedNumbers', { tab: 'display' }],
    ['appearance.confirmTrash', { tab: 'behavior' }], ['appearance.confirmArchive', { tab: 'behavior' }],
    ['appearance.autoLocationNotes', { tab: 'behavior', shownOn: 'phoneApp' }], ['appearance.autoLocationJournal', { tab: 'behavior', shownOn: 'phoneApp' }],
  ]],
  ['downloads', [
    ['plugins.smartConnections', { tab: 'plugins', shownOn: 'plugins' }], ['plugins.ocr', { tab: 'plugins', shownOn: 'plugins' }],
    ['plugins.translate', { tab: 'plugins', shownOn: 'plugins' }], ['plugins.voice', { tab: 'plugins', shownOn: 'plugins' }],
    ['plugins.cleanup', { tab: 'plugins', shownOn: 'plugins' }], ['plugins.duplicates', { tab: 'plugins', shownOn: 'plugins' }],
    ['plugins.suggestions', { tab: 'plugins', shownOn: 'plugins' }], ['browser.install', { tab: 'extension' }],
    ['browser.features', { tab: 'extension', shownOn: 'realAccount' }], ['browser.connect', { tab: 'extension', shownOn: 'realAccount' }],
    ['downloads.apps', { tab: 'apps' }],
  ]],
  ['formatBar', ['appearance.formatBar']],
  ['tasks', [
    ['appearance.taskConfetti', { tab: 'checkboxes' }], ['appearance.sinkChecked', { tab: 'checkboxes' }],
    ['appearance.checkedTaskStyle', { tab: 'checkboxes' }], ['appearance.taskDoneStamp', { tab: 'checkboxes' }], ['tasks.vedud', { tab: 'vedud' }],
  ]],
  ['system', [
    ['appearance.defaultApps', { shownOn: 'desktopApp', keywords: true }], ['system.openAtLogin', { shownOn: 'desktopApp', keywords: true }],
    ['system.startMinimized', { shownOn: 'desktopApp' }], ['system.appIcon', { shownOn: 'appSize' }],
    ['appearance.tray', { shownOn: 'desktopApp', keywords: true }], ['appearance.vedudKey', { shownOn: 'desktopApp', keywords: true }],
  ]],
  ['trackers', [
    ['trackers.setup', { tab: 'trackers' }], ['trackers.habitQuestions', { tab: 'questions' }], ['trackers.ownHabits', { tab: 'questions' }],
    ['trackers.custom', { tab: 'custom' }], ['trackers.factors', { tab: 'factors' }], ['trackers.medications', { tab: 'medications' }],
    ['trackers.medicationCard', { tab: 'medications' }], ['trackers.healthSync', { tab: 'health', shownOn: 'healthSync' }],
    ['calendar.checkInReminder', { tab: 'checkIn' }],
  ]],
  ['language', ['language.spellCheck', ['language.language', KW], 'language.reportMistake']],
  ['hotkeys', [
    ['hotkeys.typing', { tab: 'typing', shownOn: 'keyboard', keywords: true }], ['hotkeys.singleKeys', { tab: 'typing', shownOn: 'keyboard' }],
    ['hotkeys.drawing', { tab: 'drawing', shownOn: 'keyboard' }], ['hotkeys.vedud', { tab: 'vedud' }],
  ]],
  ['about', [
    ['about.about', { tab: 'about' }], ['about.version', { tab: 'about' }], ['about.roadmap', { tab: 'about' }],
    ['about.openSource', { tab: 'about' }], ['about.feedback', { tab: 'about' }], ['about.dataStorage', { tab: 'about' }],
    ['about.favicons', { tab: 'about' }], ['about.legal', { tab: 'about' }], ['about.changelog', { tab: 'about' }], ['about.rating', { tab: 'rating' }],
  ]],
];

function settingEntry(section: CategoryId, row: string | readonly [string, Row]): SettingEntry {
  const [id, extra] = typeof row === 'string' ? [row, {} as Row] : row;
  const options = extra.options === undefined ? undefined : Array.from({ length: extra.options }, (_, index) => `settingsSearch:options.${settingKeySuffix(id)}.${index}`);
  return {
    id,
    section,
    label: settingLabelKey(id),
    ...(extra.tab === undefined ? {} : { tab: extra.tab }),
    ...(options === undefined ? {} : { options }),
    ...(extra.keywords ? { keywords: true as const } : {}),
    ...(extra.shownOn === undefined ? {} : { shownOn: extra.shownOn }),
  };
}

function importSourceEntries(): SettingEntry[] {
  return IMPORT_SOURCES.map(([source, brand]) => {
    const id = `import.source.${source}`;
    return brand === null ? { id, section: 'import', tab: 'import', label: settingLabelKey(id) } : { id, section: 'import', tab: 'import', label: brand, brand: true };
  });
}

function buildEntries(): SettingEntry[] {
  const sections: SettingEntry[] = CATEGORY_IDS.map((category) => {
    const shownOn = SECTION_CONDITIONS[category];
    return { id: `section.${category}`, section: category, label: categoryLabelKey(category), keywords: true, isSection: true, ...(shownOn ? { shownOn } : {}) };
  });
  const settings = SETTING_ROWS.flatMap(([section, rows]) => {
    const entries = rows.map((row) => settingEntry(section, row));
    if (section !== 'import') return entries;
    const at = entries.findIndex((entry) => entry.id === 'import.export');
    return [...entries.slice(0, at), ...importSourceEntries(), ...entries.slice(at)];
  });
  return [...sections, ...settings];
}

export const SETTING_ENTRIES: readonly SettingEntry[] = buildEntries();

/** The tabs a result can name, '<category>/<tab>' to its translation key. */
export const TAB_LABELS: Readonly<Record<string, string>> = Object.fromEntries(
  [
    'stats/wellness', 'stats/writing', 'stats/medication', 'stats/mood', 'import/import', 'import/export', 'backup/manual', 'backup/automatic',
    'backup/restore', 'import/wellness', 'security/pin', 'security/biometric', 'security/phrase', 'security/twoFactor', 'plan/connectedAccounts',
    'plan/keyCustody', 'plan/overview', 'storage/usage', 'storage/images', 'date/format', 'date/calendar', 'date/vedud', 'editor/display',
    'editor/behavior', 'tasks/checkboxes', 'tasks/vedud', 'lists/general', 'lists/sidebar', 'lists/spaces', 'trackers/trackers',
    'trackers/questions', 'trackers/checkIn', 'trackers/health', 'trackers/factors', 'trackers/medications', 'trackers/custom', 'about/about',
    'hotkeys/typing', 'hotkeys/drawing', 'hotkeys/vedud', 'downloads/extension', 'downloads/plugins', 'downloads/apps', 'about/rating',
  ].map((path) => [path, `settingsSearch:tabs.${path.replace('/', '_')}`]),
);
