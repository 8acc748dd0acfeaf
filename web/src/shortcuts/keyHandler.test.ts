import { describe, expect, it, vi } from 'vitest';
import { dispatchMainKey, focusIsTyping, mouseHistoryListener, runEscapeChain, steppedId, type EscapeEnv, type MainKeyEnv } from './keyHandler';
import { EMPTY_HISTORY, stepHistory, visit } from './openHistory';
import { markRedispatched, type KeyEventLike } from './shortcuts';

function press(init: Partial<KeyEventLike>): KeyEventLike {
  const key = init.key ?? '';
  return {
    code: /^[a-z]$/i.test(key) ? `Key${key.toUpperCase()}` : /^[0-9]$/.test(key) ? `Digit${key}` : '',
    ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, repeat: false, isComposing: false, keyCode: 0, defaultPrevented: false,
    ...init,
    key,
  };
}

/** Every action present and recorded; the state switches are set per case. */
function recordingEnv(state: { modal?: boolean; typing?: boolean; singleKeys?: boolean; hotkeys?: boolean; trashView?: boolean; selected?: boolean; selecting?: boolean; calendar?: boolean; mac?: boolean } = {}) {
  const calls: string[] = [];
  const record = (name: string) => (...args: unknown[]) => {
    calls.push(args.length > 0 ? `${name}(${args.join(',')})` : name);
    return true;
  };
  const env: MainKeyEnv = {
    mac: state.mac ?? false,
    desktop: true,
    modalOpen: () => state.modal ?? false,
    closeTopModal: record('closeTopModal'),
    typing: () => state.typing ?? false,
    singleKeys: () => state.singleKeys ?? true,
    hotkeysOpen: () => state.hotkeys ?? false,
    toggleHotkeys: record('toggleHotkeys'),
    toggleZen: record('toggleZen'),
    fullScreenActive: () => false,
    fullScreenPossible: () => true,
    toggleFullScreen: record('toggleFullScreen'),
    openGraph: record('openGraph'),
    newNote: record('newNote'),
    openSwitcher: record('openSwitcher'),
    openCommands: record('openCommands'),
    openNewMenu: record('openNewMenu'),
    switchSpace: record('switchSpace'),
    closeActiveTab: record('closeActiveTab'),
    closeOpenNote: record('closeOpenNote'),
    stepTab: record('stepTab'),
    toggleSidebar: record('toggleSidebar'),
    stepZoom: record('stepZoom'),
    stepHistory: record('stepHistory'),
    stepList: record('stepList'),
    goToSection: record('goToSection'),
    movePane: record('movePane'),
    openSettings: record('openSettings'),
    syncNow: record('syncNow'),
    lockApp: record('lockApp'),
    toggleTheme: record('toggleTheme'),
    toggleInvisibles: record('toggleInvisibles'),
    canTrash: () => (state.selected ?? true) && !(state.trashView ?? false),
    trash: record('trash'),
    selectionMode: () => state.selecting ?? false,
    selectAll: record('selectAll'),
    quickAdd: record('quickAdd'),
    calendarShown: () => state.calendar ?? false,
    calendar: record('calendar'),
    focusSearch: record('focusSearch'),
    escape: { clearSelection: record('clearSelection') },
  };
  return { env, calls };
}

interface Case {
  name: string;
  event: Partial<KeyEventLike>;
  state?: Parameters<typeof recordingEnv>[0];
  calls: string[];
}

const cases: Case[] = [
  { name: 'Ctrl+k opens the switcher', event: { key: 'k', ctrlKey: true }, calls: ['openSwitcher'] },
  { name: 'Ctrl+k under a dialog does nothing', event: { key: 'k', ctrlKey: true }, state: { modal: true }, calls: [] },
  { name: 'Ctrl+k over the hotkeys view closes it, then opens the switcher', event: { key: 'k', ctrlKey: true }, state: { modal: true, hotkeys: true }, calls: ['toggleHotkeys', 'openSwitcher'] },
  { name: 'Ctrl+k on a Mac does nothing', event: { key: 'k', ctrlKey: true }, state: { mac: true }, calls: [] },
  { name: 'Ctrl+n makes a note', event: { key: 'n', ctrlKey: true }, calls: ['newNote'] },
  { name: 'Ctrl+n while typing still makes a note', event: { key: 'n', ctrlKey: true }, state: { typing: true }, calls: ['newNote'] },
  { name: 'holding Ctrl+n makes no second note', event: { key: 'n', ctrlKey: true, repeat: true }, calls: [] },
  { name: 'Ctrl+n under a dialog', event: { key: 'n', ctrlKey: true }, state: { modal: true }, calls: [] },
  { name: 'F11 under a dialog is swallowed', event: { key: 'F11' }, state: { modal: true }, calls: [] },
  { name: 'F11 toggles full screen', event: { key: 'F11' }, calls: ['toggleFullScreen'] },
  { name: 'Ctrl+w closes the top dialog first', event: { key: 'w', ctrlKey: true }, state: { modal: true }, calls: ['closeTopModal'] },
  { name: 'Ctrl+w closes the active tab', event: { key: 'w', ctrlKey: true }, calls: ['closeActiveTab'] },
  { name: 'Alt+Shift+w only closes a tab, also under a dialog', event: { key: 'W', code: 'KeyW', altKey: true, shiftKey: true }, state: { modal: true }, calls: ['closeActiveTab'] },
  { name: 'Ctrl+Shift+p opens commands', event: { key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }, calls: ['openCommands'] },
  { name: 'Ctrl+3 goes to section 3', event: { key: '3', ctrlKey: true }, calls: ['goToSection(3)'] },
  { name: 'Alt+ArrowDown from a field', event: { key: 'ArrowDown', altKey: true }, state: { typing: true }, calls: ['stepList(1)'] },
  { name: 'Ctrl+[ steps back', event: { key: '[', code: 'BracketLeft', ctrlKey: true }, calls: ['stepHistory(-1)'] },
  { name: 'Ctrl+= zooms in', event: { key: '=', code: 'Equal', ctrlKey: true }, calls: ['stepZoom(1)'] },
  { name: 'Ctrl+0 resets the zoom', event: { key: '0', ctrlKey: true }, calls: ['stepZoom(0)'] },
  { name: 'Ctrl+Backspace trashes the selected item', event: { key: 'Backspace', ctrlKey: true }, calls: ['trash(false)'] },
  { name: 'Ctrl+Shift+Backspace asks first', event: { key: 'Backspace', ctrlKey: true, shiftKey: true }, calls: ['trash(true)'] },
  { name: 'Ctrl+Backspace in the trash view', event: { key: 'Backspace', ctrlKey: true }, state: { trashView: true }, calls: [] },
  { name: 'Ctrl+Backspace while typing deletes a word', event: { key: 'Backspace', ctrlKey: true }, state: { typing: true }, calls: [] },
  { name: 'Ctrl+Backspace with nothing selected', event: { key: 'Backspace', ctrlKey: true }, state: { selected: false }, calls: [] },
  { name: 'Ctrl+a in selection mode', event: { key: 'a', ctrlKey: true }, state: { selecting: true }, calls: ['selectAll'] },
  { name: 'Ctrl+a outside selection mode is the page select-all', event: { key: 'a', ctrlKey: true }, calls: [] },
  { name: 'Escape runs the chain', event: { key: 'Escape' }, calls: ['clearSelection'] },
  { name: 'Escape under a dialog is the layer stack\'s', event: { key: 'Escape' }, state: { modal: true }, calls: [] },
  { name: 'j steps down the list', event: { key: 'j' }, calls: ['stepList(1)'] },
  { name: 'holding j keeps stepping', event: { key: 'j', repeat: true }, calls: ['stepList(1)'] },
  { name: 'j while typing types', event: { key: 'j' }, state: { typing: true }, calls: [] },
  { name: '/ with single keys off types', event: { key: '/', code: 'Slash' }, state: { singleKeys: false }, calls: [] },
  { name: '/ focuses the search', event: { key: '/', code: 'Slash' }, calls: ['focusSearch'] },
  { name: '> opens commands', event: { key: '>', code: 'Period', shiftKey: true }, calls: ['openCommands'] },
  { name: '? toggles the hotkeys view', event: { key: '?', code: 'Slash', shiftKey: true }, calls: ['toggleHotkeys'] },
  { name: '? closes the hotkeys view it opened', event: { key: '?', code: 'Slash', shiftKey: true }, state: { modal: true, hotkeys: true }, calls: ['toggleHotkeys'] },
  { name: '? under another dialog', event: { key: '?', code: 'Slash', shiftKey: true }, state: { modal: true }, calls: [] },
  { name: 'j under a dialog', event: { key: 'j' }, state: { modal: true }, calls: [] },
  { name: 'w in the calendar is the week view', event: { key: 'w' }, state: { calendar: true }, calls: ['calendar(week)'] },
  { name: 'w outside the calendar', event: { key: 'w' }, calls: [] },
  { name: 'q opens quick add', event: { key: 'q' }, calls: ['quickAdd'] },
  { name: 'a composing j', event: { key: 'j', isComposing: true }, calls: [] },
  { name: 'an event already handled', event: { key: 'k', ctrlKey: true, defaultPrevented: true }, calls: [] },
  { name: 'AltGr+q typing @ into a note', event: { key: '@', code: 'KeyQ', ctrlKey: true, altKey: true }, state: { typing: true }, calls: [] },
];

describe('the main window key handler', () => {
  it.each(cases)('$name', ({ event, state, calls }) => {
    const { env, calls: recorded } = recordingEnv(state);
    const handled = dispatchMainKey(press(event), env);
    expect(recorded).toEqual(calls);
    // A swallowed full-screen key is handled without an effect; otherwise handled means an effect ran.
    if (event.key !== 'F11') expect(handled !== null).toBe(calls.length > 0);
  });

  it('takes a prevented event the application re-sent', () => {
    const { env, calls } = recordingEnv();
    const event = new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, cancelable: true });
    event.preventDefault();
    expect(dispatchMainKey(event, env)).toBeNull();
    markRedispatched(event);
    expect(dispatchMainKey(event, env)).toBe('quickSwitcher');
    expect(calls).toEqual(['openSwitcher']);
  });

  it('leaves an action the view does not offer to the page', () => {
    const { env } = recordingEnv();
    delete env.toggleZen;
    expect(dispatchMainKey(press({ key: 'F', code: 'KeyF', ctrlKey: true, shiftKey: true }), env)).toBeNull();
  });

  it('steps the history with the mouse buttons on release only, and not under a dialog', () => {
    const stepped = vi.fn();
    let modal = false;
    const listener = mouseHistoryListener(() => ({ modalOpen: () => modal, stepHistory: stepped }));
    const fire = (type: string, button: number) => {
      const event = new MouseEvent(type, { button, cancelable: true });
      listener(event);
      return event.defaultPrevented;
    };
    expect(fire('mousedown', 3)).toBe(true);
    expect(stepped).not.toHaveBeenCalled();
    expect(fire('mouseup', 3)).toBe(true);
    expect(fire('mouseup', 4)).toBe(true);
    expect(stepped.mock.calls).toEqual([[-1], [1]]);
    modal = true;
    expect(fire('mouseup', 3)).toBe(true);
    expect(fire('mouseup', 0)).toBe(false);
    expect(stepped).toHaveBeenCalledTimes(2);
  });
});

describe('the Escape chain', () => {
  const steps = ['fullScreen', 'search', 'searchField', 'selection', 'zen', 'dialog', 'filters', 'note', 'home'] as const;
  function chain(applies: ReadonlySet<string>) {
    const ran: string[] = [];
    const step = (name: string) => () => {
      if (!applies.has(name)) return false;
      ran.push(name);
      return true;
    };
    const env: EscapeEnv = {
      fullScreenActive: () => applies.has('fullScreen'),
      leaveFullScreen: () => void ran.push('fullScreen'),
      clearSearch: step('search'),
      blurSearchField: step('searchField'),
      clearSelection: step('selection'),
      leaveZen: step('zen'),
      dialogOpen: () => applies.has('dialog'),
      clearFilters: step('filters'),
      closeNote: step('note'),
      goHome: step('home'),
    };
    return { handled: runEscapeChain(env), ran };
  }

  it.each(steps.map((name, index) => [name, index] as const))('with everything from %s on applying, only %s runs', (name, index) => {
    const { handled, ran } = chain(new Set(steps.slice(index)));
    expect(ran).toEqual(name === 'dialog' ? [] : [name]);
    expect(handled).toBe(name !== 'dialog');
  });

  it('does nothing when nothing applies', () => expect(chain(new Set()).handled).toBe(false));
});

describe('list steps and history', () => {
  it.each([
    [['a', 'b', 'c'], null, 1, 'a'],
    [['a', 'b', 'c'], null, -1, 'c'],
    [['a', 'b', 'c'], 'b', 1, 'c'],
    [['a', 'b', 'c'], 'c', 1, 'c'],
    [['a', 'b', 'c'], 'a', -1, 'a'],
    [['a', 'b', 'c'], 'gone', 1, 'a'],
    [[], null, 1, null],
  ] as const)('in %j from %j by %i reaches %j', (ids, current, direction, expected) => {
    expect(steppedId(ids, current, direction)).toBe(expected);
  });

  it('goes back and forward, drops the forward part on a new visit and skips gone items', () => {
    let history = ['a', 'b', 'c'].reduce(visit, EMPTY_HISTORY);
    const all = () => true;
    history = stepHistory(history, -1, all);
    expect(history.entries[history.at]).toBe('b');
    history = visit(history, 'd');
    expect(history.entries).toEqual(['a', 'b', 'd']);
    expect(stepHistory(history, 1, all)).toBe(history);
    history = stepHistory(history, -1, (id) => id !== 'b');
    expect(history.entries[history.at]).toBe('a');
    expect(visit(history, 'a')).toBe(history);
  });

  it.each([
    ['<input type="text">', true],
    ['<input type="checkbox">', false],
    ['<textarea></textarea>', true],
    ['<div contenteditable="true"></div>', true],
    ['<button>b</button>', false],
    ['<div class="zq-drawing"><button>tool</button></div>', true],
  ])('focus in %s is typing: %s', (html, typing) => {
    document.body.innerHTML = html;
    const target = document.body.querySelector<HTMLElement>('input, textarea, [contenteditable], button')!;
    // jsdom has no layout; contentEditable focus is read from the attribute.
    if (target.hasAttribute('contenteditable')) Object.defineProperty(target, 'isContentEditable', { value: true });
    expect(focusIsTyping(target)).toBe(typing);
  });
});
