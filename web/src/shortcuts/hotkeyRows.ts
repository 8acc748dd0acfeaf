// The rows of the Hotkeys pane: which actions each row shows, the bindings of its own, and the
// keys a row shows on this platform. The drawing editor's keys are listed here only.
import { formatShortcut, joinCaps, platformBindings, shortcutKeys, bindingApplies, type Binding, type ShortcutAction, type ShortcutOs } from './shortcuts';

export interface HotkeyRow {
  /** Also the key of its label: 'hotkeys:rows.<id>'. */
  id: string;
  actions: readonly ShortcutAction[];
  /** Bindings shown after those of the actions. */
  own?: readonly Binding[];
  /** Shows the first and the last binding of its action joined by "–". */
  range?: boolean;
  /** A typed sequence shown as one key ("[!" for a callout). */
  typed?: string;
}

export interface HotkeyGroup {
  /** Also the key of its title: 'hotkeys:groups.<id>'. */
  id: string;
  rows: readonly HotkeyRow[];
}

const row = (id: string, actions: readonly ShortcutAction[] = [id as ShortcutAction], extra: Partial<HotkeyRow> = {}): HotkeyRow => ({ id, actions, ...extra });

export const HOTKEY_GROUPS: readonly HotkeyGroup[] = [
  {
    id: 'navigation',
    rows: [
      row('quickSwitcher'),
      row('vedudAnywhere', [], { own: [{ key: 'Space', alt: true, shift: true, desktop: true }] }),
      row('focusSearch'),
      row('commandMode'),
      row('listMove', ['listDown', 'listUp']),
      row('listStep', ['previousInList', 'nextInList']),
      row('history', ['historyBack', 'historyForward']),
      row('goToSection', ['goToSection'], { range: true }),
      row('switchSpace'),
      row('panes', ['nextPane', 'previousPane']),
      row('escape'),
    ],
  },
  {
    id: 'notes',
    rows: [
      row('newNote'),
      row('vedudQuickNote', [], { own: [{ key: 'n', mod: true, desktop: true }] }),
      row('newMenu'),
      row('quickAdd'),
      row('calendar', ['calendarToday', 'calendarDay', 'calendarWeek', 'calendarMonth', 'calendarNew']),
      row('vaultCopy', ['vaultCopyUser', 'vaultCopySecret', 'vaultCopyCode', 'vaultCopyUrl']),
      row('vault', ['vaultOpenUrl', 'vaultReveal', 'vaultLargeView', 'vaultEdit', 'vaultSave']),
      row('delete', ['moveToTrash', 'deleteAsk']),
    ],
  },
  {
    id: 'lists',
    rows: [row('selectSeveral'), row('selectRange'), row('openInTab'), row('closeTab'), row('tabs', ['nextTab', 'previousTab'])],
  },
  {
    id: 'editor',
    rows: [
      row('find'),
      row('findReplace'),
      row('outline'),
      row('connections'),
      row('insertLink'),
      row('markdownView'),
      row('invisibles'),
      row('insertDate', ['insertDate', 'insertDateTime']),
      row('undoRedo', ['undo', 'redo']),
    ],
  },
  {
    id: 'formatting',
    rows: [
      row('bold'),
      row('italic'),
      row('underline'),
      row('strikethrough'),
      row('highlight'),
      row('inlineCode'),
      row('superscript'),
      row('fontSize', ['fontSizeIncrease', 'fontSizeDecrease']),
      row('headings', ['headings'], { range: true }),
      row('normalText'),
      row('numberedList'),
      row('bulletedList'),
      row('taskList'),
      row('indent', ['indentList', 'outdentList']),
      row('blockquote'),
      row('codeBlock'),
      row('callout', ['insertCallout'], { typed: '[!' }),
    ],
  },
  { id: 'alignment', rows: [row('alignCenter'), row('alignRight'), row('alignJustify')] },
  {
    id: 'view',
    rows: [
      row('settingsHelp', ['openSettings', 'help']),
      row('syncNow'),
      row('lockApp'),
      row('toggleSidebar'),
      row('toggleTheme'),
      row('zoom', ['zoomIn', 'zoomOut']),
      row('zoomReset'),
      row('graph'),
      row('zenFullScreen', ['zen', 'fullScreen']),
    ],
  },
];

/** One shown combination: its caps, or a range from `caps` to `to`. */
export interface HotkeyChord {
  caps: string[];
  to?: string[];
}

/** The keys a row shows here; empty when nothing of it applies (the row is then hidden). */
export function hotkeyRowKeys(hotkeyRow: HotkeyRow, platform: ShortcutOs, desktop: boolean): HotkeyChord[] {
  const chords: HotkeyChord[] = [];
  for (const action of hotkeyRow.actions) {
    const bindings = platformBindings(action, platform, desktop);
    if (hotkeyRow.range) {
      const first = bindings[0];
      const last = bindings.at(-1);
      if (first && last) chords.push({ caps: shortcutKeys(first, platform), to: shortcutKeys(last, platform) });
    } else {
      for (const binding of bindings) chords.push({ caps: shortcutKeys(binding, platform) });
    }
  }
  for (const binding of hotkeyRow.own ?? []) if (bindingApplies(binding, platform, desktop)) chords.push({ caps: shortcutKeys(binding, platform) });
  if (hotkeyRow.typed) chords.push({ caps: [hotkeyRow.typed] });
  return chords;
}

export function chordText(chord: HotkeyChord, platform: ShortcutOs): string {
  const from = joinCaps(chord.caps, platform);
  return chord.to ? `${from}–${joinCaps(chord.to, platform)}` : from;
}

/** The row's keys as one text, combinations joined by " / " (the row's accessible label). */
export function hotkeyRowLabel(hotkeyRow: HotkeyRow, platform: ShortcutOs, desktop: boolean): string {
  return hotkeyRowKeys(hotkeyRow, platform, desktop)
    .map((chord) => chordText(chord, platform))
    .join(' / ');
}

/** The groups with the rows that show anything here; empty groups left out. */
export function shownGroups(platform: ShortcutOs, desktop: boolean): Array<{ group: HotkeyGroup; rows: Array<{ row: HotkeyRow; chords: HotkeyChord[] }> }> {
  return HOTKEY_GROUPS.map((group) => ({
    group,
    rows: group.rows.map((entry) => ({ row: entry, chords: hotkeyRowKeys(entry, platform, desktop) })).filter((entry) => entry.chords.length > 0),
  })).filter((entry) => entry.rows.length > 0);
}

// ---- The drawing editor's keys

export interface DrawingRow {
  /** Also the key of its label: 'hotkeys:drawing.<id>'. */
  id: string;
  keys?: readonly Binding[];
  actions?: readonly ShortcutAction[];
}

const keys = (...written: Array<string | Binding>): Binding[] => written.map((entry) => (typeof entry === 'string' ? { key: entry } : entry));

export const DRAWING_GROUPS: ReadonlyArray<{ id: string; rows: readonly DrawingRow[] }> = [
  {
    id: 'tools',
    rows: [
      { id: 'select', keys: keys('v', '1') },
      { id: 'hand', keys: keys('h') },
      { id: 'rectangle', keys: keys('r', '2') },
      { id: 'diamond', keys: keys('d', '3') },
      { id: 'ellipse', keys: keys('o', '4') },
      { id: 'arrow', keys: keys('a', '5') },
      { id: 'line', keys: keys('l', '6') },
      { id: 'pen', keys: keys('p', '7') },
      { id: 'text', keys: keys('t', '8') },
      { id: 'picture', keys: keys('9') },
      { id: 'eraser', keys: keys('e', '0') },
      { id: 'frame', keys: keys('f') },
      { id: 'laser', keys: keys('k') },
      { id: 'keepTool', keys: keys('q') },
    ],
  },
  {
    id: 'editing',
    rows: [
      { id: 'editText', keys: keys('Enter', 'Escape') },
      { id: 'duplicate', keys: keys({ key: 'd', mod: true }) },
      { id: 'group', keys: keys({ key: 'g', mod: true }, { key: 'g', mod: true, shift: true }) },
      { id: 'zoom', keys: keys({ key: '=', mod: true }, { key: '-', mod: true }) },
      { id: 'zoomReset', keys: keys({ key: '0', mod: true }, { key: '1', shift: true }) },
      { id: 'search', keys: keys({ key: 'f', mod: true }) },
      { id: 'undoRedo', actions: ['undo', 'redo'] },
      { id: 'showList', keys: keys('?') },
    ],
  },
];

export function drawingRowKeys(drawingRow: DrawingRow, platform: ShortcutOs): string[] {
  return [
    ...(drawingRow.keys ?? []).map((binding) => formatShortcut(binding, platform)),
    ...(drawingRow.actions ?? []).flatMap((action) => platformBindings(action, platform, false).map((binding) => formatShortcut(binding, platform))),
  ];
}
