// The notes view's part in the main window's key handler: what each window-wide action does here
// (the list, tabs, history, panes, full screen, the hotkeys view), installed once on the window.
import { useEffect, useRef, useState, type ReactElement } from 'react';
import { stepAppZoom } from '../boot/documentHelpers';
import { lockNow } from '../lock/appReLock';
import type { NoteRecord } from '../notes/noteRecord';
import { HotkeysDialog } from '../shortcuts/HotkeysDialog';
import { focusIsTyping, mainKeyListener, mouseHistoryListener, steppedId, type CalendarKey, type Direction, type MainKeyEnv } from '../shortcuts/keyHandler';
import { EMPTY_HISTORY, stepHistory, visit, type OpenHistory } from '../shortcuts/openHistory';
import { desktopApp, shortcutPlatform } from '../shortcuts/shortcuts';
import { closeTopModal, hasOpenModal } from '../ui/layerStack';
import { closeTabs, type OpenTabs } from './openTabs';
import type { Section } from './sections';
import type { ListSelection } from './useListSelection';

export interface NotesViewKeysInput {
  /** The sidebar's sections as shown, in order: Ctrl+1 to Ctrl+9 choose among them. */
  sections: readonly Section[];
  /** The rows of the list as shown, in order. */
  displayed: readonly NoteRecord[];
  openId: string | null;
  openItem: NoteRecord | null;
  exists(id: string): boolean;
  open(id: string): void;
  setOpenId(id: string | null): void;
  tabs: OpenTabs;
  setTabs(tabs: OpenTabs): void;
  section: Section;
  chooseSection(section: Section): void;
  filtered: boolean;
  clearFilters(): void;
  query: string;
  setQuery(query: string): void;
  selection: ListSelection;
  fullScreen: boolean;
  setFullScreen(on: boolean): void;
  toggleSidebar(): void;
  toggleSwitcher(): void;
  /** Opens the switcher in its add mode. */
  quickAdd(): void;
  /** Set by the calendar while it is drawn. */
  calendarKeys: { readonly current: ((key: CalendarKey) => void) | null };
  openGraph(): void;
  newNote(): void;
  syncNow(): void;
  /** The spaces to step through, the current one first among them when spaces are on; null when off. */
  spaces: { ids: readonly string[]; current: string; set(id: string): void } | null;
  openSettings?: () => void;
}

const LIST_PANE = '.zq-list-pane';
const PANES = ['.zq-sidebar', LIST_PANE, '.zq-dock'];
const FOCUSABLE = 'input, textarea, select, button, [tabindex]:not([tabindex="-1"]), [contenteditable="true"], a[href]';

/** After a step, the chosen row is scrolled into view and, when the focus is in the list, focused. */
function revealRow(id: string) {
  requestAnimationFrame(() => {
    const row = document.querySelector<HTMLElement>(`${LIST_PANE} [data-item-id="${CSS.escape(id)}"]`);
    if (!row) return;
    row.scrollIntoView({ block: 'nearest' });
    if (document.activeElement?.closest(LIST_PANE)) row.focus();
  });
}

function movePaneFocus(direction: Direction) {
  const panes = PANES.map((selector) => document.querySelector<HTMLElement>(selector)).filter((pane): pane is HTMLElement => pane !== null);
  if (panes.length === 0) return;
  const at = panes.findIndex((pane) => pane.contains(document.activeElement));
  const next = panes[(at + direction + panes.length) % panes.length]!;
  (next.querySelector<HTMLElement>(FOCUSABLE) ?? next).focus();
}

function searchField(): HTMLInputElement | null {
  return document.querySelector<HTMLInputElement>(`${LIST_PANE} input[data-search-field]`);
}

export function useNotesViewKeys(input: NotesViewKeysInput): ReactElement | null {
  const [hotkeysOpen, setHotkeysOpen] = useState(false);
  const latest = useRef(input);
  latest.current = input;
  const history = useRef<OpenHistory>(EMPTY_HISTORY);
  const stepping = useRef(false);

  // Each item opened joins the history, unless the history itself opened it.
  useEffect(() => {
    if (input.openId === null) return;
    if (stepping.current) stepping.current = false;
    else history.current = visit(history.current, input.openId);
  }, [input.openId]);

  const hotkeysRef = useRef(hotkeysOpen);
  hotkeysRef.current = hotkeysOpen;

  useEffect(() => {
    const env = (): MainKeyEnv => {
      const view = latest.current;
      const stepList = (direction: Direction) => {
        const next = steppedId(view.displayed.map((item) => item.id), view.openId, direction);
        if (next === null) return;
        if (next !== view.openId) view.open(next);
        revealRow(next);
      };
      const trashTargets = () => (view.selection.selectionMode ? view.displayed.filter((item) => view.selection.selectedIds.includes(item.id)) : view.openItem ? [view.openItem] : []);
      const closeActiveTab = () => {
        const id = view.openId;
        if (id === null || !view.tabs.ids.includes(id) || view.tabs.pinned.includes(id)) return false;
        const next = closeTabs(view.tabs, [id]);
        view.setTabs(next);
        view.setOpenId(next.ids[next.ids.length - 1] ?? null);
        return true;
      };
      return {
        mac: shortcutPlatform === 'mac',
        desktop: desktopApp(),
        modalOpen: hasOpenModal,
        closeTopModal: () => void closeTopModal(),
        typing: () => focusIsTyping(),
        hotkeysOpen: () => hotkeysRef.current,
        toggleHotkeys: () => setHotkeysOpen((open) => !open),
        fullScreenActive: () => view.fullScreen,
        fullScreenPossible: () => view.openId !== null,
        toggleFullScreen: () => view.setFullScreen(!view.fullScreen),
        openGraph: view.openGraph,
        newNote: view.newNote,
        openSwitcher: view.toggleSwitcher,
        quickAdd: view.quickAdd,
        calendarShown: () => view.section === 'calendar' && view.calendarKeys.current !== null,
        calendar: (key) => view.calendarKeys.current?.(key),
        switchSpace: view.spaces
          ? () => {
              const spaces = view.spaces!;
              const at = spaces.ids.indexOf(spaces.current);
              spaces.set(spaces.ids[(at + 1) % spaces.ids.length]!);
            }
          : undefined,
        closeActiveTab,
        closeOpenNote: () => {
          if (view.openId === null) return false;
          view.setOpenId(null);
          return true;
        },
        stepTab: (direction) => {
          const ids = view.tabs.ids;
          if (ids.length === 0) return;
          const at = view.openId === null ? -1 : ids.indexOf(view.openId);
          view.setOpenId(ids[(at + direction + ids.length) % ids.length]!);
        },
        toggleSidebar: view.toggleSidebar,
        stepZoom: (direction) => void stepAppZoom(direction),
        stepHistory: (direction) => {
          const next = stepHistory(history.current, direction, view.exists);
          if (next === history.current) return;
          history.current = next;
          const id = next.entries[next.at]!;
          stepping.current = id !== view.openId;
          view.setOpenId(id);
          revealRow(id);
        },
        stepList,
        goToSection: (n) => {
          const section = view.sections[n - 1];
          if (section) view.chooseSection(section);
        },
        movePane: movePaneFocus,
        openSettings: view.openSettings,
        syncNow: view.syncNow,
        lockApp: () => void lockNow(),
        canTrash: () => view.section !== 'trash' && trashTargets().length > 0,
        trash: (ask) => void view.selection.requestTrash(trashTargets(), ask),
        selectionMode: () => view.selection.selectionMode,
        selectAll: view.selection.selectAllVisible,
        focusSearch: () => {
          const field = searchField();
          field?.focus();
          field?.select();
        },
        escape: {
          fullScreenActive: () => view.fullScreen,
          leaveFullScreen: () => view.setFullScreen(false),
          clearSearch: () => {
            if (view.query === '') return false;
            view.setQuery('');
            searchField()?.blur();
            return true;
          },
          blurSearchField: () => {
            const active = document.activeElement;
            if (!(active instanceof HTMLElement) || !active.closest('[data-search-field]')) return false;
            active.blur();
            return true;
          },
          clearSelection: () => {
            if (!view.selection.selectionMode) return false;
            view.selection.clearSelection();
            return true;
          },
          dialogOpen: () => document.querySelector('[role="dialog"], [aria-modal="true"]') !== null,
          clearFilters: () => {
            if (!view.filtered) return false;
            view.clearFilters();
            return true;
          },
          closeNote: () => {
            if (view.openId === null) return false;
            view.setOpenId(null);
            return true;
          },
          goHome: () => {
            if (view.section === 'dashboard') return false;
            view.chooseSection('dashboard');
            return true;
          },
        },
      };
    };
    const onKey = mainKeyListener(env);
    const onMouse = mouseHistoryListener(env);
    window.addEventListener('keydown', onKey);
    window.addEventListener('mousedown', onMouse);
    window.addEventListener('mouseup', onMouse);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mousedown', onMouse);
      window.removeEventListener('mouseup', onMouse);
    };
  }, []);

  return hotkeysOpen ? <HotkeysDialog onClose={() => setHotkeysOpen(false)} /> : null;
}
