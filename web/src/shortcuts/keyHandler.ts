// The main window's key handler: each key event is offered to the window-wide actions in a fixed
// order, then to the Escape chain, then to the single-key shortcuts. What each action does is
// handed in by the view; an action the view does not offer is left to the page.
import { SHORTCUTS, matchedBinding, singleKeysOn, type KeyEventLike, type ShortcutAction } from './shortcuts';

export type CalendarKey = 'today' | 'day' | 'week' | 'month' | 'new';
export type Direction = 1 | -1;

/** What the handler reads of the window and does in it. Every action is optional. */
export interface MainKeyEnv {
  mac: boolean;
  desktop: boolean;
  /** A non-inline layer is open (dialog, sheet, popover). */
  modalOpen(): boolean;
  closeTopModal(): void;
  /** Focus is in an editable field or a drawing surface. */
  typing(): boolean;
  singleKeys?(): boolean;
  /** The hotkeys view is shown. */
  hotkeysOpen?(): boolean;
  toggleHotkeys?(): void;

  zenActive?(): boolean;
  toggleZen?(): void;
  fullScreenActive?(): boolean;
  fullScreenPossible?(): boolean;
  toggleFullScreen?(): void;
  openGraph?(): void;
  newNote?(): void;
  openSwitcher?(): void;
  openCommands?(): void;
  openNewMenu?(): void;
  switchSpace?(): void;
  /** Closes the active tab; false when there is none. */
  closeActiveTab?(): boolean;
  closeOpenNote?(): boolean;
  stepTab?(direction: Direction): void;
  toggleSidebar?(): void;
  stepZoom?(direction: Direction | 0): void;
  stepHistory?(direction: Direction): void;
  stepList?(direction: Direction): void;
  goToSection?(n: number): void;
  movePane?(direction: Direction): void;
  openSettings?(): void;
  syncNow?(): void;
  lockApp?(): void;
  toggleTheme?(): void;
  toggleInvisibles?(): void;
  /** An item is selected (or open) outside the trash view: trash it, or ask first. */
  canTrash?(): boolean;
  trash?(ask: boolean): void;
  selectionMode?(): boolean;
  selectAll?(): void;
  quickAdd?(): void;
  calendarShown?(): boolean;
  calendar?(key: CalendarKey): void;
  focusSearch?(): void;
  escape?: EscapeEnv;
}

/** The Escape chain's view of the window, in the order it tries them. */
export interface EscapeEnv {
  fullScreenActive?(): boolean;
  leaveFullScreen?(): void;
  /** Clears a non-empty search and blurs its field; false when the search was empty. */
  clearSearch?(): boolean;
  /** Blurs a focused field marked data-search-field; false when none has the focus. */
  blurSearchField?(): boolean;
  clearSelection?(): boolean;
  leaveZen?(): boolean;
  dialogOpen?(): boolean;
  clearFilters?(): boolean;
  closeNote?(): boolean;
  goHome?(): boolean;
}

/** Runs the first step of the Escape chain that applies; false when none did. */
export function runEscapeChain(env: EscapeEnv): boolean {
  if (env.fullScreenActive?.() && env.leaveFullScreen) {
    env.leaveFullScreen();
    return true;
  }
  if (env.clearSearch?.()) return true;
  if (env.blurSearchField?.()) return true;
  if (env.clearSelection?.()) return true;
  if (env.leaveZen?.()) return true;
  // A dialog of its own (the graph, the switcher) owns this Escape.
  if (env.dialogOpen?.()) return false;
  if (env.clearFilters?.()) return true;
  if (env.closeNote?.()) return true;
  return env.goHome?.() ?? false;
}

const CALENDAR_KEYS: ReadonlyArray<[ShortcutAction, CalendarKey]> = [
  ['calendarToday', 'today'],
  ['calendarDay', 'day'],
  ['calendarWeek', 'week'],
  ['calendarMonth', 'month'],
  ['calendarNew', 'new'],
];

/**
 * Offers a key event to the window-wide actions in their order and answers the action that took
 * it, or null. The caller prevents the default of a handled event.
 */
export function dispatchMainKey(event: KeyEventLike, env: MainKeyEnv): ShortcutAction | null {
  const typing = env.typing();
  const is = (action: ShortcutAction) => matchedBinding(event, SHORTCUTS[action], typing, env.mac, env.desktop);
  const modal = env.modalOpen();
  const run = (action: ShortcutAction, effect: (() => void) | undefined, when = true): ShortcutAction | null => {
    if (!when || !effect) return null;
    effect();
    return action;
  };
  const step = <T,>(action: ShortcutAction, effect: ((value: T) => void) | undefined, value: T): ShortcutAction | null =>
    run(action, effect && (() => effect(value)), !modal);

  // 1. Zen, full screen and the graph.
  if (is('zen')) return run('zen', env.toggleZen, !modal);
  if (is('fullScreen')) {
    // Swallowed under a dialog, so the window does not change size behind it.
    if (modal) return 'fullScreen';
    return run('fullScreen', env.toggleFullScreen, Boolean(env.fullScreenActive?.() || env.fullScreenPossible?.()));
  }
  if (is('graph')) return run('graph', env.openGraph, !modal);

  // 2. A new note and the quick switcher.
  if (is('newNote')) return run('newNote', env.newNote, !modal);
  if (is('quickSwitcher')) {
    if (modal && env.hotkeysOpen?.()) {
      env.toggleHotkeys?.();
      return run('quickSwitcher', env.openSwitcher);
    }
    return run('quickSwitcher', env.openSwitcher, !modal);
  }

  // 3. Commands (with Ctrl or Cmd: the bare ">" is a single key), the new-item menu, spaces.
  if ((env.mac ? event.metaKey : event.ctrlKey) && is('commandMode')) return run('commandMode', env.openCommands, !modal);
  if (is('newMenu')) return run('newMenu', env.openNewMenu, !modal);
  if (is('switchSpace')) return run('switchSpace', env.switchSpace, !modal);

  // 4. Closing: the topmost dialog, else the tab, else the note; the alias only closes a tab.
  const close = is('closeTab');
  if (close) {
    if (close.alias) return env.closeActiveTab?.() ? 'closeTab' : null;
    if (modal) {
      env.closeTopModal();
      return 'closeTab';
    }
    return env.closeActiveTab?.() || env.closeOpenNote?.() ? 'closeTab' : null;
  }

  // 5. Tabs, the sidebar and the application zoom.
  if (is('nextTab')) return step('nextTab', env.stepTab, 1);
  if (is('previousTab')) return step('previousTab', env.stepTab, -1);
  if (is('toggleSidebar')) return run('toggleSidebar', env.toggleSidebar, !modal);
  if (env.desktop) {
    if (is('zoomIn')) return step('zoomIn', env.stepZoom, 1);
    if (is('zoomOut')) return step('zoomOut', env.stepZoom, -1);
    if (is('zoomReset')) return step('zoomReset', env.stepZoom, 0);
  }

  // 6. History, the list from anywhere, sidebar sections and panes.
  if (is('historyBack')) return step('historyBack', env.stepHistory, -1);
  if (is('historyForward')) return step('historyForward', env.stepHistory, 1);
  if (is('previousInList')) return step('previousInList', env.stepList, -1);
  if (is('nextInList')) return step('nextInList', env.stepList, 1);
  const section = env.desktop ? is('goToSection') : null;
  if (section) return step('goToSection', env.goToSection, Number(section.key));
  if (is('nextPane')) return step('nextPane', env.movePane, 1);
  if (is('previousPane')) return step('previousPane', env.movePane, -1);

  // 7. Window-wide commands.
  if (is('openSettings')) return run('openSettings', env.openSettings, !modal);
  if (is('syncNow')) return run('syncNow', env.syncNow, !modal);
  if (is('lockApp')) return run('lockApp', env.lockApp, !modal);
  if (is('toggleTheme')) return run('toggleTheme', env.toggleTheme, !modal);
  if (is('invisibles')) return run('invisibles', env.toggleInvisibles, !modal);

  // 8. Trash, never while typing (Ctrl+Backspace deletes a word there) nor in the trash itself.
  const trashable = () => !typing && !modal && Boolean(env.canTrash?.());
  if (is('moveToTrash')) return run('moveToTrash', env.trash && (() => env.trash?.(false)), trashable());
  if (is('deleteAsk')) return run('deleteAsk', env.trash && (() => env.trash?.(true)), trashable());

  // 9. Select all, in selection mode.
  if (is('selectAll')) return run('selectAll', env.selectAll, !typing && Boolean(env.selectionMode?.()));

  // 10. Escape: a dialog's own Escape goes through the layer stack.
  if (is('escape')) return !modal && env.escape && runEscapeChain(env.escape) ? 'escape' : null;

  // 11. Single keys never while typing or when turned off; help also over its own view.
  if (typing || !(env.singleKeys ?? singleKeysOn)()) return null;
  if (is('help')) {
    if (modal && !env.hotkeysOpen?.()) return null;
    return run('help', env.toggleHotkeys);
  }
  if (modal) return null;

  // 12. Single keys.
  if (is('quickAdd')) return run('quickAdd', env.quickAdd);
  if (env.calendarShown?.()) {
    for (const [action, key] of CALENDAR_KEYS) if (is(action)) return run(action, env.calendar && (() => env.calendar?.(key)));
  }
  if (is('commandMode')) return run('commandMode', env.openCommands);
  if (is('focusSearch')) return run('focusSearch', env.focusSearch);
  if (is('listDown')) return run('listDown', env.stepList && (() => env.stepList?.(1)));
  if (is('listUp')) return run('listUp', env.stepList && (() => env.stepList?.(-1)));
  return null;
}

/** The handler as a window listener: a handled event has its default prevented. */
export function mainKeyListener(env: () => MainKeyEnv): (event: KeyboardEvent) => void {
  return (event) => {
    if (dispatchMainKey(event, env()) !== null) event.preventDefault();
  };
}

/**
 * The mouse's back and forward buttons (3 and 4): their default is prevented on press and on
 * release, and on release with no dialog open they step through the history.
 */
export function mouseHistoryListener(env: () => Pick<MainKeyEnv, 'modalOpen' | 'stepHistory'>): (event: MouseEvent) => void {
  return (event) => {
    if (event.button !== 3 && event.button !== 4) return;
    event.preventDefault();
    if (event.type !== 'mouseup') return;
    const current = env();
    if (!current.modalOpen()) current.stepHistory?.(event.button === 3 ? -1 : 1);
  };
}

/** The next item of a list from the current one; nothing selected: down takes the first, up the last; the ends hold. */
export function steppedId(ids: readonly string[], current: string | null, direction: Direction): string | null {
  if (ids.length === 0) return null;
  const at = current === null ? -1 : ids.indexOf(current);
  if (at < 0) return direction === 1 ? ids[0]! : ids[ids.length - 1]!;
  return ids[Math.min(ids.length - 1, Math.max(0, at + direction))]!;
}

/** Whether focus is in an editable field or a drawing, canvas or flow surface. */
export function focusIsTyping(active: Element | null = document.activeElement): boolean {
  if (!(active instanceof HTMLElement)) return false;
  if (active.isContentEditable) return true;
  if (active instanceof HTMLTextAreaElement || active instanceof HTMLSelectElement) return true;
  if (active instanceof HTMLInputElement) return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image'].includes(active.type);
  return active.closest('canvas, [data-drawing-surface], .zq-drawing, .zq-flow, .zq-doodle') !== null;
}
