// The named keyboard actions of the main window with their bindings on both platforms, and the
// one matcher that decides whether a key event is one of them on this platform and layout.
import type { ShortcutBinding, ShortcutOs } from '../ui/ShortcutRecorder';
import { readText, writeText } from '../core/storage';
import { isDesktop } from '../platform/platform';
import { bindingFromKeyEvent, type KeyEventLike as RecordedKey } from '../desktop/vedudKey';

export type { ShortcutOs };

/** One way to press an action: the key and its modifiers, plus where and how it applies. */
export interface Binding extends ShortcutBinding {
  /** Only on this platform. */
  os?: ShortcutOs;
  /** Only in the desktop app. */
  desktop?: boolean;
  /** Accepted but not shown while a binding that is not an alias applies. */
  alias?: boolean;
  /** Also fires on key auto-repeat. */
  repeat?: boolean;
  /** On a Mac, fires while typing although it uses Option without Cmd. */
  optionWhileTyping?: boolean;
}

// Written as the keys a person reads: "Ctrl+Shift+p alias desktop". On "pc" Ctrl is the command
// modifier; on "mac" Cmd is, Ctrl is the Control key itself and Option is Alt. The last "+"
// before the key ends the modifiers, so "Ctrl++" is Ctrl with the plus key.
type Written = string;

const MODIFIER = {
  pc: { Ctrl: 'mod', Alt: 'alt', Shift: 'shift' },
  mac: { Cmd: 'mod', Ctrl: 'ctrl', Option: 'alt', Shift: 'shift' },
} as const;
const TAGS = new Set(['alias', 'desktop', 'repeat', 'optionWhileTyping']);
const KEY_WORDS: Record<string, string> = { backslash: '\\' };

function parse(written: Written, os: ShortcutOs | null): Binding[] {
  const [combo = '', ...tags] = written.split(' ');
  const split = combo.endsWith('++') ? combo.length - 2 : combo.lastIndexOf('+');
  const key = split < 0 ? combo : combo.slice(split + 1);
  const binding: Record<string, unknown> = {};
  if (os) binding.os = os;
  for (const name of split < 0 ? [] : combo.slice(0, split).split('+')) {
    // Bindings shared by both platforms use Ctrl for the Control key, which is `ctrl` on both.
    const flag = os ? (MODIFIER[os] as Record<string, string>)[name] : name === 'Ctrl' ? 'ctrl' : (MODIFIER.pc as Record<string, string>)[name];
    if (!flag) throw new Error(`unknown modifier ${name} in ${written}`);
    binding[flag] = true;
  }
  for (const tag of tags) {
    if (!TAGS.has(tag)) throw new Error(`unknown tag ${tag} in ${written}`);
    binding[tag] = true;
  }
  // "<n>" stands for the digits of a range action, expanded in order.
  const range = /^<n(\d)-(\d)>$/.exec(key);
  if (range) {
    const out: Binding[] = [];
    for (let digit = Number(range[1]); digit <= Number(range[2]); digit += 1) out.push({ ...binding, key: String(digit) } as Binding);
    return out;
  }
  return [{ ...binding, key: KEY_WORDS[key] ?? key } as Binding];
}

interface Row {
  pc?: Written[];
  mac?: Written[];
  both?: Written[];
}

const TABLE = {
  focusSearch: { both: ['/'] },
  listDown: { both: ['j repeat'] },
  listUp: { both: ['k repeat'] },
  previousInList: { pc: ['Alt+ArrowUp repeat'], mac: ['Ctrl+Cmd+ArrowUp repeat'] },
  nextInList: { pc: ['Alt+ArrowDown repeat'], mac: ['Ctrl+Cmd+ArrowDown repeat'] },
  historyBack: { pc: ['Ctrl+[ repeat', 'Alt+ArrowLeft repeat'], mac: ['Cmd+[ repeat'] },
  historyForward: { pc: ['Ctrl+] repeat', 'Alt+ArrowRight repeat'], mac: ['Cmd+] repeat'] },
  goToSection: { pc: ['Ctrl+<n1-9> desktop'], mac: ['Cmd+<n1-9> desktop'] },
  switchSpace: { pc: ['Ctrl+Shift+Space'], mac: ['Cmd+Shift+Space'] },
  nextPane: { both: ['F6'] },
  previousPane: { both: ['Shift+F6'] },
  escape: { both: ['Escape'] },
  quickSwitcher: { pc: ['Ctrl+k', 'Ctrl+p alias', 'Ctrl+o alias desktop'], mac: ['Cmd+k', 'Cmd+p alias', 'Cmd+o alias desktop'] },
  commandMode: { pc: ['>', 'Ctrl+Shift+p desktop'], mac: ['>', 'Cmd+Shift+p desktop'] },
  newNote: { pc: ['Ctrl+n desktop', 'Alt+Shift+n alias optionWhileTyping'], mac: ['Cmd+n desktop', 'Option+Shift+n alias optionWhileTyping'] },
  newMenu: { pc: ['Ctrl+Shift+n desktop'], mac: ['Cmd+Shift+n desktop'] },
  quickAdd: { both: ['q'] },
  calendarToday: { both: ['t'] },
  calendarDay: { both: ['d'] },
  calendarWeek: { both: ['w'] },
  calendarMonth: { both: ['m'] },
  calendarNew: { both: ['n'] },
  vaultCopyUser: { both: ['u'] },
  vaultCopySecret: { both: ['p'] },
  vaultCopyCode: { both: ['c'] },
  vaultCopyUrl: { both: ['l'] },
  vaultOpenUrl: { both: ['o'] },
  vaultReveal: { both: ['r'] },
  vaultLargeView: { both: ['v'] },
  vaultEdit: { both: ['e'] },
  vaultSave: { pc: ['Ctrl+Enter'], mac: ['Cmd+Enter'] },
  moveToTrash: { pc: ['Ctrl+Backspace', 'Ctrl+Delete alias'], mac: ['Cmd+Backspace', 'Cmd+Delete alias'] },
  deleteAsk: { pc: ['Ctrl+Shift+Backspace', 'Ctrl+Shift+Delete alias'], mac: ['Cmd+Shift+Backspace', 'Cmd+Shift+Delete alias'] },
  selectAll: { pc: ['Ctrl+a'], mac: ['Cmd+a'] },
  selectSeveral: { pc: ['Ctrl+Click'], mac: ['Cmd+Click'] },
  selectRange: { both: ['Shift+Click'] },
  openInTab: { pc: ['Alt+Click'], mac: ['Option+Click'] },
  closeTab: { pc: ['Ctrl+w desktop', 'Alt+Shift+w alias'], mac: ['Cmd+w desktop', 'Option+Shift+w alias'] },
  nextTab: { both: ['Ctrl+Tab desktop repeat'], mac: ['Cmd+Option+ArrowRight alias desktop repeat'] },
  previousTab: { both: ['Ctrl+Shift+Tab desktop repeat'], mac: ['Cmd+Option+ArrowLeft alias desktop repeat'] },
  find: { pc: ['Ctrl+f'], mac: ['Cmd+f'] },
  findReplace: { pc: ['Ctrl+h', 'Ctrl+Alt+f alias'], mac: ['Cmd+Option+f'] },
  outline: { pc: ['Ctrl+Shift+o'], mac: ['Cmd+Shift+o'] },
  connections: { pc: ['Ctrl+Shift+x'], mac: ['Cmd+Shift+x'] },
  insertLink: { pc: ['Ctrl+Shift+k'], mac: ['Cmd+Shift+k'] },
  markdownView: { pc: ['Ctrl+Shift+m'], mac: ['Cmd+Shift+m'] },
  invisibles: { pc: ['Ctrl+Shift+i desktop'], mac: ['Cmd+Shift+i desktop'] },
  taskList: { pc: ['Ctrl+Shift+9'], mac: ['Cmd+Shift+9'] },
  insertCallout: { pc: ['Ctrl+Shift+c desktop'], mac: ['Cmd+Shift+c desktop'] },
  insertDate: { pc: ['Ctrl+;'], mac: ['Cmd+;'] },
  insertDateTime: { pc: ['Ctrl+:'], mac: ['Cmd+:'] },
  fontSizeIncrease: { pc: ['Ctrl+> repeat'], mac: ['Cmd+> repeat'] },
  fontSizeDecrease: { pc: ['Ctrl+< repeat'], mac: ['Cmd+< repeat'] },
  openSettings: { pc: ['Ctrl+,'], mac: ['Cmd+,'] },
  syncNow: { pc: ['Ctrl+s'], mac: ['Cmd+s'] },
  lockApp: { pc: ['Ctrl+l desktop', 'Alt+Shift+l alias'], mac: ['Cmd+l desktop', 'Option+Shift+l alias'] },
  toggleSidebar: { pc: ['Ctrl+backslash', 'Ctrl+Shift+d'], mac: ['Cmd+backslash', 'Cmd+Shift+d'] },
  toggleTheme: { pc: ['Ctrl+Shift+l'], mac: ['Cmd+Shift+l'] },
  zoomIn: { pc: ['Ctrl++ desktop repeat', 'Ctrl+= alias desktop repeat'], mac: ['Cmd++ desktop repeat', 'Cmd+= alias desktop repeat'] },
  zoomOut: { pc: ['Ctrl+- desktop repeat'], mac: ['Cmd+- desktop repeat'] },
  zoomReset: { pc: ['Ctrl+0 desktop'], mac: ['Cmd+0 desktop'] },
  graph: { pc: ['Alt+Shift+g'], mac: ['Cmd+Option+g'] },
  zen: { pc: ['Ctrl+Shift+f'], mac: ['Cmd+Shift+f'] },
  fullScreen: { pc: ['F11', 'Ctrl+Shift+Enter alias'], mac: ['Cmd+Shift+Enter', 'F11 alias'] },
  help: { both: ['?'] },
  undo: { pc: ['Ctrl+z'], mac: ['Cmd+z'] },
  redo: { pc: ['Ctrl+Shift+z', 'Ctrl+y alias'], mac: ['Cmd+Shift+z', 'Cmd+y alias'] },
  bold: { pc: ['Ctrl+b'], mac: ['Cmd+b'] },
  italic: { pc: ['Ctrl+i'], mac: ['Cmd+i'] },
  underline: { pc: ['Ctrl+u'], mac: ['Cmd+u'] },
  strikethrough: { pc: ['Ctrl+Shift+s'], mac: ['Cmd+Shift+s'] },
  highlight: { pc: ['Ctrl+Shift+h'], mac: ['Cmd+Shift+h'] },
  inlineCode: { pc: ['Ctrl+e'], mac: ['Cmd+e'] },
  superscript: { pc: ['Ctrl+.'], mac: ['Cmd+.'] },
  headings: { pc: ['Ctrl+Shift+<n1-6>', 'Ctrl+Alt+<n1-6> alias'], mac: ['Cmd+Option+<n1-6>'] },
  normalText: { pc: ['Ctrl+Alt+0'], mac: ['Cmd+Option+0'] },
  numberedList: { pc: ['Ctrl+Shift+7'], mac: ['Cmd+Shift+7'] },
  bulletedList: { pc: ['Ctrl+Shift+8'], mac: ['Cmd+Shift+8'] },
  indentList: { both: ['Tab'] },
  outdentList: { both: ['Shift+Tab'] },
  blockquote: { pc: ['Ctrl+Shift+b'], mac: ['Cmd+Shift+b'] },
  codeBlock: { pc: ['Ctrl+Alt+c'], mac: ['Cmd+Option+c'] },
  alignCenter: { pc: ['Ctrl+Shift+e'], mac: ['Cmd+Shift+e'] },
  alignRight: { pc: ['Ctrl+Shift+r'], mac: ['Cmd+Shift+r'] },
  alignJustify: { pc: ['Ctrl+Shift+j'], mac: ['Cmd+Shift+j'] },
} satisfies Record<string, Row>;

export type ShortcutAction = keyof typeof TABLE;

function build(row: Row): readonly Binding[] {
  return Object.freeze([
    ...(row.both ?? []).flatMap((written) => parse(written, null)),
    ...(row.pc ?? []).flatMap((written) => parse(written, 'pc')),
    ...(row.mac ?? []).flatMap((written) => parse(written, 'mac')),
  ]);
}

/** Every named action with its bindings on both platforms. */
export const SHORTCUTS: Readonly<Record<ShortcutAction, readonly Binding[]>> = Object.freeze(
  Object.fromEntries(Object.entries(TABLE).map(([action, row]) => [action, build(row)])) as Record<ShortcutAction, readonly Binding[]>,
);

export const SHORTCUT_ACTIONS = Object.keys(TABLE) as ShortcutAction[];

/** "mac" for Apple systems by the browser's platform string, else "pc" (Windows and Linux). */
export function platformOf(platformString: string): ShortcutOs {
  return /Mac|iPhone|iPod|iPad/.test(platformString) ? 'mac' : 'pc';
}

export const shortcutPlatform: ShortcutOs = typeof navigator === 'undefined' ? 'pc' : platformOf(navigator.platform ?? '');

export function bindingApplies(binding: Binding, platform: ShortcutOs, desktop: boolean): boolean {
  return (binding.os === undefined || binding.os === platform) && (!binding.desktop || desktop);
}

/** The bindings of an action that apply here, without the aliases once a plain one applies. */
export function platformBindings(action: ShortcutAction, platform: ShortcutOs, desktop: boolean): Binding[] {
  const applicable = SHORTCUTS[action].filter((binding) => bindingApplies(binding, platform, desktop));
  const plain = applicable.filter((binding) => !binding.alias);
  return plain.length > 0 ? plain : applicable;
}

// ---- Key caps

const KEY_NAMES: Record<ShortcutOs, Record<string, string>> = {
  mac: { Backspace: '⌫', Delete: '⌦', Escape: 'Esc', Enter: '↩︎', Tab: 'Tab', ArrowLeft: '←', ArrowRight: '→', ArrowUp: '↑', ArrowDown: '↓' },
  pc: { Backspace: 'Backspace', Delete: 'Delete', Escape: 'Esc', Enter: 'Enter', Tab: 'Tab', ArrowLeft: '←', ArrowRight: '→', ArrowUp: '↑', ArrowDown: '↓' },
};

export function keyCap(key: string, platform: ShortcutOs): string {
  return KEY_NAMES[platform][key] ?? (key.length === 1 ? key.toUpperCase() : key);
}

/** The key caps of a binding in reading order: the modifiers, then the key. */
export function shortcutKeys(binding: ShortcutBinding, platform: ShortcutOs): string[] {
  const caps: string[] = [];
  if (platform === 'mac') {
    if (binding.ctrl) caps.push('⌃');
    if (binding.alt) caps.push('⌥');
    if (binding.shift) caps.push('⇧');
    if (binding.mod) caps.push('⌘');
  } else {
    if (binding.mod || binding.ctrl) caps.push('Ctrl');
    if (binding.alt) caps.push('Alt');
    if (binding.shift) caps.push('Shift');
  }
  caps.push(keyCap(binding.key, platform));
  return caps;
}

export function joinCaps(caps: readonly string[], platform: ShortcutOs): string {
  return caps.join(platform === 'mac' ? '' : '+');
}

/** The binding as one text: "Ctrl+Shift+K" on "pc", "⇧⌘K" on "mac". */
export function formatShortcut(binding: ShortcutBinding, platform: ShortcutOs): string {
  return joinCaps(shortcutKeys(binding, platform), platform);
}

/** The shown binding of an action here, or '' when none applies. */
export function shortcutLabel(action: ShortcutAction, platform: ShortcutOs = shortcutPlatform, desktop: boolean = desktopApp()): string {
  const first = platformBindings(action, platform, desktop)[0];
  return first ? formatShortcut(first, platform) : '';
}

/** The key of sidebar section n (1 to 9) in the desktop app; '' in the browser. */
export function sectionShortcutLabel(n: number, platform: ShortcutOs = shortcutPlatform, desktop: boolean = desktopApp()): string {
  if (!desktop) return '';
  const binding = platformBindings('goToSection', platform, desktop).find((candidate) => candidate.key === String(n));
  return binding ? formatShortcut(binding, platform) : '';
}

/** True in the desktop app, where the bindings tagged desktop apply. */
export function desktopApp(): boolean {
  return isDesktop();
}

// ---- Matching

const redispatched = new WeakSet<Event>();

/** An event the application re-sends after preventing the original: it still matches. */
export function markRedispatched(event: Event): void {
  redispatched.add(event);
}

export function isRedispatched(event: Event): boolean {
  return redispatched.has(event);
}

/** What the matcher reads of a key event; a DOM KeyboardEvent has all of it. */
export interface KeyEventLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat: boolean;
  isComposing: boolean;
  keyCode: number;
  defaultPrevented: boolean;
  getModifierState?(key: string): boolean;
}

/** An input method is composing: its keys belong to the composition. */
export function isComposingKey(event: Pick<KeyEventLike, 'isComposing' | 'keyCode' | 'key'>): boolean {
  return event.isComposing || event.keyCode === 229 || event.key === 'Process' || event.key === 'Dead';
}

// The character each punctuation key gives on a US layout, plain and with Shift.
const US_PUNCTUATION: Record<string, [string, string]> = {
  BracketLeft: ['[', '{'],
  BracketRight: [']', '}'],
  Backslash: ['\\', '|'],
  Comma: [',', '<'],
  Period: ['.', '>'],
  Slash: ['/', '?'],
  Semicolon: [';', ':'],
  Quote: ["'", '"'],
  Equal: ['=', '+'],
  Minus: ['-', '_'],
  Backquote: ['`', '~'],
};

const isAsciiLetter = (key: string) => /^[a-z]$/.test(key);
const isDigit = (key: string) => /^[0-9]$/.test(key);
const isPunctuation = (key: string) => key.length === 1 && /[!-/:-@[-`{-~]/.test(key);
const isOtherScript = (typed: string) => [...typed].length === 1 && typed.codePointAt(0)! > 0x7f;

function hasAltGraph(event: KeyEventLike): boolean {
  try {
    return event.getModifierState?.('AltGraph') ?? false;
  } catch {
    // an event built by hand may lack a working modifier state; it then has no AltGr
    return false;
  }
}

function matchesKey(event: KeyEventLike, key: string): boolean {
  const typed = event.key;
  if (isAsciiLetter(key)) return typed.toLowerCase() === key || (isOtherScript(typed) && event.code === `Key${key.toUpperCase()}`);
  if (isDigit(key)) return event.code === `Digit${key}` || (event.code === `Numpad${key}` && typed === key);
  if (key === 'Space') return typed === ' ' || event.code === 'Space';
  if (key === 'Click') return false;
  return typed === key;
}

function matchesOne(event: KeyEventLike, binding: Binding, typing: boolean, mac: boolean, desktop: boolean): boolean {
  const platform: ShortcutOs = mac ? 'mac' : 'pc';
  if (!bindingApplies(binding, platform, desktop)) return false;
  if (isComposingKey(event)) return false;
  if (event.defaultPrevented && !isRedispatched(event as unknown as Event)) return false;
  if (event.repeat && !binding.repeat) return false;

  const alt = Boolean(binding.alt);
  const shift = Boolean(binding.shift);
  if (!mac && ((event.ctrlKey && event.altKey) || hasAltGraph(event))) {
    // AltGr types a layout's third-level characters; only a Ctrl+Alt binding of the typed letter
    // may take it. WebKitGTK reports AltGr as the AltGraph state without Ctrl, so this comes
    // before the check of the command modifier.
    if (event.metaKey) return false;
    return Boolean(binding.mod) && alt && event.shiftKey === shift && event.key.toLowerCase() === binding.key;
  }

  const primary = mac ? event.metaKey : event.ctrlKey;
  if (mac ? event.ctrlKey !== Boolean(binding.ctrl) : event.metaKey) return false;
  if (primary !== Boolean(binding.mod || (!mac && binding.ctrl))) return false;

  if (isPunctuation(binding.key)) {
    const physical = US_PUNCTUATION[event.code];
    if (mac && event.metaKey && event.shiftKey && !event.altKey) return physical?.[1] === binding.key;
    const altMatches = mac && !alt ? true : event.altKey === alt;
    if (!altMatches) return false;
    if (event.key === binding.key) return true;
    return isOtherScript(event.key) && !event.shiftKey && physical?.[0] === binding.key;
  }

  if (event.shiftKey !== shift || event.altKey !== alt) return false;
  if (mac && alt && !binding.mod && typing && !binding.optionWhileTyping) return false;
  return matchesKey(event, binding.key);
}

/** The first of the bindings the event is, or null. */
export function matchedBinding(event: KeyEventLike, bindings: readonly Binding[], typing = false, mac = shortcutPlatform === 'mac', desktop = desktopApp()): Binding | null {
  return bindings.find((binding) => matchesOne(event, binding, typing, mac, desktop)) ?? null;
}

/** Whether the key event is one of the bindings on this platform (`typing`: focus is in a field or drawing surface). */
export function matchShortcut(event: KeyEventLike, bindings: readonly Binding[], typing = false, mac = shortcutPlatform === 'mac', desktop = desktopApp()): boolean {
  return matchedBinding(event, bindings, typing, mac, desktop) !== null;
}

// ---- Single-key shortcuts

export const SINGLE_KEYS_KEY = 'tessellarium.singleKeys';

/** Single-key shortcuts are on unless turned off ("0"). */
export function singleKeysOn(): boolean {
  return readText(SINGLE_KEYS_KEY) !== '0';
}

export function setSingleKeys(on: boolean): boolean {
  return writeText(SINGLE_KEYS_KEY, on ? '1' : '0');
}

// ---- Recording a shortcut

/** The `read` of a shortcut recorder: a key press as a binding by its physical key, or null when it has no Ctrl, Cmd or Alt. */
export function shortcutReader(platform: ShortcutOs = shortcutPlatform): (event: RecordedKey) => ShortcutBinding | null {
  return (event) => bindingFromKeyEvent(event, platform === 'mac' ? 'mac' : 'linux');
}
