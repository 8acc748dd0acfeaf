import { describe, expect, it } from 'vitest';
import {
  SHORTCUTS, formatShortcut, markRedispatched, shortcutReader, matchShortcut, platformBindings, platformOf, sectionShortcutLabel, setSingleKeys, shortcutKeys, shortcutLabel, singleKeysOn,
  type KeyEventLike, type ShortcutAction,
} from './shortcuts';

type Init = Partial<Omit<KeyEventLike, 'getModifierState'>> & { altGraph?: boolean };

function press(init: Init): KeyEventLike {
  const key = init.key ?? '';
  const { altGraph = false, ...rest } = init;
  return {
    code: /^[a-z]$/i.test(key) ? `Key${key.toUpperCase()}` : /^[0-9]$/.test(key) ? `Digit${key}` : '',
    ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, repeat: false, isComposing: false, keyCode: 0, defaultPrevented: false,
    getModifierState: (name: string) => name === 'AltGraph' && altGraph,
    ...rest,
    key,
  };
}

interface Case {
  name: string;
  action: ShortcutAction;
  event: Init;
  mac?: boolean;
  desktop?: boolean;
  typing?: boolean;
  fires: boolean;
}

const cases: Case[] = [
  { name: 'Ctrl+k on pc', action: 'quickSwitcher', event: { key: 'k', ctrlKey: true }, fires: true },
  { name: 'Cmd+k on mac', action: 'quickSwitcher', event: { key: 'k', metaKey: true }, mac: true, fires: true },
  { name: 'Ctrl+k on mac', action: 'quickSwitcher', event: { key: 'k', ctrlKey: true }, mac: true, fires: false },
  { name: 'Meta+k on pc (the Windows key)', action: 'quickSwitcher', event: { key: 'k', metaKey: true }, fires: false },
  { name: 'Ctrl+Meta+k on pc', action: 'quickSwitcher', event: { key: 'k', ctrlKey: true, metaKey: true }, fires: false },
  { name: 'Ctrl+Shift+k is not the switcher', action: 'quickSwitcher', event: { key: 'K', shiftKey: true, ctrlKey: true }, fires: false },
  { name: 'Ctrl+Shift+k is insert link', action: 'insertLink', event: { key: 'K', shiftKey: true, ctrlKey: true }, fires: true },
  { name: 'Ctrl with the physical K on a Cyrillic layout', action: 'quickSwitcher', event: { key: 'л', code: 'KeyK', ctrlKey: true }, fires: true },
  { name: 'Ctrl with a Cyrillic letter on another key', action: 'quickSwitcher', event: { key: 'л', code: 'KeyL', ctrlKey: true }, fires: false },
  { name: 'a Latin k typed by another physical key (Dvorak)', action: 'quickSwitcher', event: { key: 'k', code: 'KeyV', ctrlKey: true }, fires: true },
  { name: 'Ctrl+o alias is desktop only', action: 'quickSwitcher', event: { key: 'o', ctrlKey: true }, desktop: false, fires: false },
  { name: 'Ctrl+o alias in the desktop app', action: 'quickSwitcher', event: { key: 'o', ctrlKey: true }, desktop: true, fires: true },
  // AltGr: Ctrl and Alt together, or the AltGraph state alone as WebKitGTK reports it.
  { name: 'AltGr+c (Ctrl+Alt) is code block', action: 'codeBlock', event: { key: 'c', ctrlKey: true, altKey: true }, fires: true },
  { name: 'AltGr state with c is code block', action: 'codeBlock', event: { key: 'c', altGraph: true }, fires: true },
  { name: 'AltGr+e is not inline code', action: 'inlineCode', event: { key: 'e', ctrlKey: true, altKey: true }, fires: false },
  { name: 'AltGr state with e (€ on many layouts) is not inline code', action: 'inlineCode', event: { key: '€', code: 'KeyE', altGraph: true }, fires: false },
  { name: 'AltGr+q typing @ fires no new note', action: 'newNote', event: { key: '@', code: 'KeyQ', altGraph: true }, desktop: true, fires: false },
  { name: 'AltGr+8 typing [ is not history back', action: 'historyBack', event: { key: '[', code: 'Digit8', ctrlKey: true, altKey: true }, fires: false },
  // Repeats.
  { name: 'holding j repeats', action: 'listDown', event: { key: 'j', repeat: true }, fires: true },
  { name: 'holding Ctrl+n does not repeat', action: 'newNote', event: { key: 'n', ctrlKey: true, repeat: true }, desktop: true, fires: false },
  { name: 'the first Ctrl+n', action: 'newNote', event: { key: 'n', ctrlKey: true }, desktop: true, fires: true },
  { name: 'Ctrl+n is desktop only', action: 'newNote', event: { key: 'n', ctrlKey: true }, desktop: false, fires: false },
  // Composition.
  { name: 'isComposing', action: 'listDown', event: { key: 'j', isComposing: true }, fires: false },
  { name: 'key code 229', action: 'quickSwitcher', event: { key: 'k', ctrlKey: true, keyCode: 229 }, fires: false },
  { name: 'key Process', action: 'focusSearch', event: { key: 'Process' }, fires: false },
  { name: 'key Dead', action: 'help', event: { key: 'Dead', shiftKey: true }, fires: false },
  // Prevented events.
  { name: 'a prevented event', action: 'quickSwitcher', event: { key: 'k', ctrlKey: true, defaultPrevented: true }, fires: false },
  // Punctuation.
  { name: '? with Shift', action: 'help', event: { key: '?', code: 'Slash', shiftKey: true }, fires: true },
  { name: 'Ctrl+> on pc (Ctrl+Shift+period)', action: 'fontSizeIncrease', event: { key: '>', code: 'Period', ctrlKey: true, shiftKey: true }, fires: true },
  { name: 'Cmd+Shift+period on mac reports the plain period', action: 'fontSizeIncrease', event: { key: '.', code: 'Period', metaKey: true, shiftKey: true }, mac: true, fires: true },
  { name: 'Cmd+Shift+period on mac is not superscript', action: 'superscript', event: { key: '.', code: 'Period', metaKey: true, shiftKey: true }, mac: true, fires: false },
  { name: 'Ctrl+; typed through the physical key on a Russian layout', action: 'insertDate', event: { key: 'ж', code: 'Semicolon', ctrlKey: true }, fires: true },
  { name: 'Ctrl+Shift with a non-ASCII character is not matched through the key', action: 'insertDate', event: { key: 'Ж', code: 'Semicolon', ctrlKey: true, shiftKey: true }, fires: false },
  { name: 'Ctrl+backslash', action: 'toggleSidebar', event: { key: '\\', code: 'Backslash', ctrlKey: true }, fires: true },
  { name: 'Alt with / on pc is not focus search', action: 'focusSearch', event: { key: '/', altKey: true }, fires: false },
  { name: 'Option with ? on mac still asks for help', action: 'help', event: { key: '?', altKey: true, shiftKey: true }, mac: true, fires: true },
  { name: 'Ctrl++ zooms in the desktop app', action: 'zoomIn', event: { key: '+', code: 'Equal', ctrlKey: true, shiftKey: true }, desktop: true, fires: true },
  { name: 'Ctrl+= zooms in (alias)', action: 'zoomIn', event: { key: '=', code: 'Equal', ctrlKey: true }, desktop: true, fires: true },
  // Digits, Space, names.
  { name: 'Ctrl+Shift+1 by the digit key on pc (typed !)', action: 'headings', event: { key: '!', code: 'Digit1', ctrlKey: true, shiftKey: true }, fires: true },
  { name: 'Ctrl+0 on a French layout (typed à)', action: 'zoomReset', event: { key: 'à', code: 'Digit0', ctrlKey: true }, desktop: true, fires: true },
  { name: 'Ctrl+numpad 0 with the digit typed', action: 'zoomReset', event: { key: '0', code: 'Numpad0', ctrlKey: true }, desktop: true, fires: true },
  { name: 'Ctrl+numpad 0 without NumLock (Insert)', action: 'zoomReset', event: { key: 'Insert', code: 'Numpad0', ctrlKey: true }, desktop: true, fires: false },
  { name: 'Ctrl+Alt+0 is normal text, not zoom reset', action: 'zoomReset', event: { key: '0', code: 'Digit0', ctrlKey: true, altKey: true }, desktop: true, fires: false },
  { name: 'Ctrl+Shift+Space', action: 'switchSpace', event: { key: ' ', code: 'Space', ctrlKey: true, shiftKey: true }, fires: true },
  { name: 'Shift+F6', action: 'previousPane', event: { key: 'F6', shiftKey: true }, fires: true },
  { name: 'F6 is not Shift+F6', action: 'previousPane', event: { key: 'F6' }, fires: false },
  { name: 'Ctrl+Tab on mac is the Control key', action: 'nextTab', event: { key: 'Tab', ctrlKey: true }, mac: true, desktop: true, fires: true },
  { name: 'Ctrl+Tab on pc', action: 'nextTab', event: { key: 'Tab', ctrlKey: true, repeat: true }, desktop: true, fires: true },
  // Option without Cmd while typing on a Mac.
  { name: 'Option+Shift+w while typing on mac', action: 'closeTab', event: { key: 'W', code: 'KeyW', altKey: true, shiftKey: true }, mac: true, typing: true, fires: false },
  { name: 'Option+Shift+w outside a field on mac', action: 'closeTab', event: { key: '„', code: 'KeyW', altKey: true, shiftKey: true }, mac: true, fires: true },
  { name: 'Option+Shift+n while typing on mac (allowed)', action: 'newNote', event: { key: '˜', code: 'KeyN', altKey: true, shiftKey: true }, mac: true, typing: true, fires: true },
];

describe('matchShortcut', () => {
  it.each(cases)('$name', ({ action, event, mac = false, desktop = false, typing = false, fires }) => {
    expect(matchShortcut(press(event), SHORTCUTS[action], typing, mac, desktop)).toBe(fires);
  });

  it('a prevented event the application re-sent still matches', () => {
    const event = new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, cancelable: true });
    event.preventDefault();
    expect(matchShortcut(event, SHORTCUTS.quickSwitcher, false, false, false)).toBe(false);
    markRedispatched(event);
    expect(matchShortcut(event, SHORTCUTS.quickSwitcher, false, false, false)).toBe(true);
  });
});

describe('bindings and their labels', () => {
  it.each([
    ['quickSwitcher', 'pc', false, ['Ctrl+K']],
    ['quickSwitcher', 'mac', true, ['⌘K']],
    ['newNote', 'pc', false, ['Alt+Shift+N']],
    ['newNote', 'pc', true, ['Ctrl+N']],
    ['fullScreen', 'mac', false, ['⇧⌘↩︎']],
    ['nextTab', 'mac', true, ['⌃Tab']],
    ['previousInList', 'mac', false, ['⌃⌘↑']],
    ['moveToTrash', 'pc', false, ['Ctrl+Backspace']],
    ['deleteAsk', 'mac', false, ['⇧⌘⌫']],
    ['toggleSidebar', 'pc', false, ['Ctrl+\\', 'Ctrl+Shift+D']],
    ['findReplace', 'mac', false, ['⌥⌘F']],
    ['escape', 'pc', false, ['Esc']],
    ['goToSection', 'pc', false, []],
  ] as const)('%s on %s (desktop %s)', (action, platform, desktop, labels) => {
    expect(platformBindings(action, platform, desktop).map((binding) => formatShortcut(binding, platform))).toEqual(labels);
  });

  it('shows the caps in each platform order', () => {
    const binding = { key: 'Delete', mod: true, ctrl: true, alt: true, shift: true };
    expect(shortcutKeys(binding, 'mac')).toEqual(['⌃', '⌥', '⇧', '⌘', '⌦']);
    expect(shortcutKeys(binding, 'pc')).toEqual(['Ctrl', 'Alt', 'Shift', 'Delete']);
  });

  it('labels an action and a sidebar section for this platform', () => {
    expect(shortcutLabel('quickSwitcher', 'pc', false)).toBe('Ctrl+K');
    expect(shortcutLabel('invisibles', 'pc', false)).toBe('');
    expect(sectionShortcutLabel(3, 'mac', true)).toBe('⌘3');
    expect(sectionShortcutLabel(3, 'pc', false)).toBe('');
    expect(sectionShortcutLabel(10, 'pc', true)).toBe('');
  });

  it.each([
    ['MacIntel', 'mac'],
    ['iPhone', 'mac'],
    ['iPad', 'mac'],
    ['Linux x86_64', 'pc'],
    ['Win32', 'pc'],
    ['', 'pc'],
  ])('platform string %j is %s', (text, platform) => expect(platformOf(text)).toBe(platform));
});

describe('single-key shortcuts', () => {
  it('are on unless stored as "0"', () => {
    localStorage.removeItem('tessellarium.singleKeys');
    expect(singleKeysOn()).toBe(true);
    setSingleKeys(false);
    expect(localStorage.getItem('tessellarium.singleKeys')).toBe('0');
    expect(singleKeysOn()).toBe(false);
    localStorage.setItem('tessellarium.singleKeys', 'yes');
    expect(singleKeysOn()).toBe(true);
  });
});

describe('shortcutReader', () => {
  it.each([
    ['pc', { code: 'KeyK', key: 'л', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false }, { key: 'k', mod: true }],
    ['mac', { code: 'Space', key: ' ', ctrlKey: true, metaKey: true, altKey: false, shiftKey: true }, { key: 'Space', mod: true, ctrl: true, shift: true }],
    ['pc', { code: 'KeyK', key: 'k', ctrlKey: false, metaKey: false, altKey: false, shiftKey: true }, null],
    ['pc', { code: 'BracketLeft', key: '[', ctrlKey: true, metaKey: false, altKey: false, shiftKey: false }, null],
  ] as const)('on %s reads %j', (platform, event, binding) => {
    expect(shortcutReader(platform)(event)).toEqual(binding);
  });
});
