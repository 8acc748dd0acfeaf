// The main screen once the workspace is open: sidebar, item list and editor dock, with the tab
// strip above the dock. Pane sizes, folds, the display mode and the tabs are device preferences
// kept in local storage; list preferences, folders and locked sections live in the settings record.
import { localDay } from '../syntax/days';
import { journalEntryOn } from '../trackers/journalDay';
import { CaretDoubleLeft, CaretDoubleRight, CaretDown, CaretRight, Columns, CornersOut, Plus, PushPin, PushPinSlash, SidebarSimple, Square, X } from '@phosphor-icons/react';
import { whenIdle } from '../editor/whenIdle';
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { startSweepAfterMount } from '../db/atRestSweep';
import { installMergeServices } from '../merge/install';
import { listCopiesOfGoneNotes } from '../merge/replacedCopies';
import { DeletionNotices } from './DeletionNotices';
import { OPEN_ITEM_EVENT, ReplacedCopyList } from './ReplacedCopyList';
import { createFolder } from '../folders/folders';
import { newCanvasBody } from '../canvases/canvasNew';
import type { CanvasKind } from '../canvases/canvasDoc';
import { isLockableSection, newItemTypeForSection, type ItemType, type NoteRecord } from '../notes/noteRecord';
import { notesRepo } from '../notes/notesRepo';
import { onNotesWritten } from '../notes/notesWritten';
import { isDesktop } from '../platform/platform';
import { invoke, listen, openUrl } from '../platform/nativeShell';
import { enterFileWindow, leaveFileWindow, settleWindowAtStart } from '../platform/fileWindow';
import { prefsForView, setPrefsForView, type ListPrefs, type SortField } from '../settings/listPrefs';
import { loadLocalSettings, onSettingsChanged, updateSettings } from '../settings/settingsStore';
import { settingsFingerprint } from '../settings/fingerprints';
import { setTaskEffectList, setTaskEffectsOn } from '../checkboxEffects/taskEffects';
import { AnnouncementBanner } from '../about/AnnouncementBanner';
import { DemoBanner } from '../demo/DemoBanner';
import type { UserSettings } from '../settings/userSettings';
import { hasPinnedTabs, readPinnedTabs, seedPinnedTabs, writePinnedTabs } from '../settings/registries';
import { sortTags } from '../folders/folders';
import { ItemList, type ItemRow } from './ItemList';
import { MarkdownFilePane } from '../markdownFolders/MarkdownFilePane';
import { MarkdownFolderList } from '../markdownFolders/MarkdownFolderList';
import { markdownFolderEnv } from '../markdownFolders/appFolders';
import { useMarkdownFolder } from '../markdownFolders/useMarkdownFolder';
import { linkDestination } from './noteLinkOpen';
import { ConflictDialogHost } from '../editor/ConflictDialog';
import { MfaPromptDialog } from '../devices/MfaPromptDialog';
import { installConflictResolver, withdrawSettledConflicts } from '../editor/syncConflicts';
import { appConflictDeps, carryOutConflictChoice } from '../sync/conflictChoice';
import { onStashesApplied } from '../editor/stashBoot';
import { listHooks } from './listHooks';
import { lazyInline, lazyModal } from '../boot/lazyWithRetry';
import { buildLinkIndex } from '../graph/linkIndex';
import { RelatedPanel } from '../graph/RelatedPanel';
import { useRelatedIndex } from '../graph/useRelatedIndex';
import { onDuplicatesRequest } from '../smartConnections/onDeviceAi';
import { useMeaningIndex } from '../smartConnections/useMeaningIndex';
import { closeSettings } from '../settings/window/settingsRequests';
import { rememberOpenNote, savedReopenNote } from '../lock/appReLock';
import { patchedItem, registerLocalList } from './localList';
// The editor is the largest part of the screen's code; the list does not wait for it.
// Before the first note write of this page: the base capture and the deletion guard's hooks.
installMergeServices();

const loadEditorPane = () => import('./EditorPane');
const GraphWindow = lazyModal(() => import('../graph/GraphWindow'));
const DuplicatesSheet = lazyModal(() => import('../smartConnections/DuplicatesSheet'));
const TotpQrIntake = lazyModal<TotpQrIntakeProps>(() => import('../vault/TotpQrIntake').then((module) => ({ default: module.TotpQrIntake })));
// Readability and Turndown load with the clip window's first opening.
const ClipPageModal = lazyInline(() => import('../clipping/ClipPageModal'));
const EditorPane = lazy(() => loadEditorPane().then((module) => ({ default: module.EditorPane })));
import { itemTags } from './itemText';
import { sortItems } from './itemOrder';
import { installedNotePane, subscribeNotePane } from './notePane';
import {
  addTabs, closeTabs, dropTabs, followTab, loadLastOpen, loadOpenTabs, pinsForAccount, saveLastOpen, saveOpenTabs, setPair, setPinned, withAccountPins, type OpenTabs,
} from './openTabs';
import {
  LIST, SIDEBAR, calendarHidesList, readFullScreenScale, scaleAsPercent, stepFullScreenScale, editorDockMaximum, releaseEditorEdge, listIsCollapsed, listMaximum, readPaneState, releaseSideEdge, showsTabStrip, sidebarMaximum,
  sidebarStartsOpen, writePaneState, type PaneState, type ViewMode,
} from './paneState';
import { OPEN_PENDING_EVENT, createPendingOpens, openFailureMessage, type OpenedFile } from './pendingOpens';
import { setWindowFullScreen, writeFullScreenScale } from './fullScreen';
import { folderRows, readFolderToggles, writeFolderToggles } from './folderRows';
import { noteSuggestionSources } from './noteSuggestions';
import { usableTemplates } from '../templates/templateItems';
import { useQuickSwitcher } from './useQuickSwitcher';
import { CREATE_PREFIX } from './switcherQuery';
import type { CalendarKey } from '../shortcuts/keyHandler';
import { useNotesViewKeys } from './useNotesViewKeys';
import { useLinkArrivals } from './useLinkArrivals';
import type { TotpQrIntakeProps } from '../vault/TotpQrIntake';
import { sectionShortcutLabel } from '../shortcuts/shortcuts';
import { isGuarded, pinGate, usePinWindowOpen } from './pinGate';
import { PaneGate } from './PaneGate';
import { buildSearchIndexAsync, changeBetween, hasSearchIndex, highlightTerms, matchingSnippets, searchIds, searchList, updateSearchIndex } from './searchIndex';
import { useBridgeHost } from '../bridge/bridgeSession';
import { useNotesViewAutoBackup } from '../backup/autoBackupApp';
import { useFeedWatch } from '../calendar/useFeedWatch';
const CalendarSection = lazyInline(() => import('../calendar/CalendarSection'));
import { filterItems, sidebarSections, type Section } from './sections';
import { listKey, startList } from './listStart';
import { lastList, rememberList, rememberScroll, reopenLastOpen, scrollPlace } from '../settings/panes/listPlace';
import { useListSelection } from './useListSelection';
import { rowMenuActions, type RowMenuAction } from './rowMenu';
import { requestBurnShare } from '../burn/burnRequests';
import { useBurnShare } from '../burn/useBurnShare';
import { ContextMenu, type MenuEntry } from '../ui/ContextMenu';
import { passGateFor } from './pinGate';
import { LIST as LIST_BOUNDS, SIDEBAR as SIDEBAR_BOUNDS, EDITOR_DOCK } from './paneState';
import { demoMode } from '../core/demoMode';
import { enabledSpaceInfos, newItemFolder, readActiveSpace, writeActiveSpace, type SpaceOrAll } from '../spaces/spaces';
import { setThemeSpace } from '../themes/theme';
import { serviceClient } from '../app/signInProvider';
import { useSync } from '../sync/useSync';
import { Toasts } from './Toasts';
import { useNotesViewReminders } from './useNotesViewReminders';
import { ReminderSettings } from '../calendar/useReminders';
import { showToast } from './toasts';
import { editorMedia, formatFileSize } from '../editor/mediaStore';
import { attachmentLink } from '../syntax/media';
import { editRequestFor } from '../pdf/editor/fileItems';
import { PdfEditorHost } from '../pdf/editor/PdfEditorHost';
import { CleanupSheetHost } from '../plugins/cleanup/CleanupSheet';
import { VoiceSheetHost } from '../plugins/voice/VoiceSheetHost';
import { OcrSheetHost } from '../ocr/OcrSheetHost';
import { requestPdfEdit, type SaveAnswer } from '../pdf/editor/pdfEditRequest';
import { useClipperState } from '../clipping/clipperState';

import { UPLOAD_TOAST_MS, useAccountMedia } from './useAccountMedia';
import { PlacePickerHost } from './PlacePickerHost';
import { MediaViewerHost } from '../media/MediaViewerHost';
import { SyncStatusEntry } from '../sync/SyncPanel';
import { PushErrorBanner } from '../sync/PushErrorBanner';
import { QuotaBanner } from '../sync/QuotaBanner';
import { readQuotaUsage } from '../sync/quotaStatus';
import { usesOwnStorageNow } from '../ownStorage/ownStorageUse';
import { exportOne, installExports, printOne } from '../export/exportHooks';
import './notesView.css';

const ROW_PAGE = 300;

const PDF_TOAST_MS = 4_000;
const SINGLE_FORMATS = { exportMarkdown: 'md', exportHtml: 'html', exportPng: 'png', exportJpg: 'jpg' } as const;

function useWindowWidth(): number {
  return useSyncExternalStore(
    (change) => {
      window.addEventListener('resize', change);
      return () => window.removeEventListener('resize', change);
    },
    () => window.innerWidth,
  );
}

function useNotePane() {
  return useSyncExternalStore(subscribeNotePane, installedNotePane);
}


// Pinned tabs follow the account through the settings record; a demo keeps them on the device.
const PINS_FOLLOW_ACCOUNT = !demoMode;

/** A device that never kept its pins with the account hands its old pinned list over once. */
function settingsWithSeededPins(): UserSettings {
  const settings = loadLocalSettings();
  if (!PINS_FOLLOW_ACCOUNT || hasPinnedTabs(settings.pinnedTabs)) return settings;
  const devicePins = loadOpenTabs().pinned;
  if (devicePins.length === 0) return settings;
  return updateSettings((current) => ({ ...current, pinnedTabs: seedPinnedTabs(current.pinnedTabs, devicePins) }));
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((entry, index) => b[index] === entry);

/**
 * `sidebarFooter`: what the app shell puts below the sidebar's lists (its settings entries);
 * `onOpenSettings`: the settings shortcut's action, from the shell that owns the settings.
 */
export default function NotesView({ sidebarFooter, onOpenSettings }: { sidebarFooter?: ReactNode; onOpenSettings?: () => void } = {}) {
  const { t, i18n } = useTranslation('notes');
  const width = useWindowWidth();
  const Pane = useNotePane() ?? EditorPane;
  const [settings, setSettings] = useState<UserSettings>(settingsWithSeededPins);
  const [panes, setPanes] = useState<PaneState>(() => readPaneState());
  const [sidebarOpen, setSidebarOpen] = useState(() => sidebarStartsOpen({ width: window.innerWidth, touch: matchMedia('(hover: none)').matches, touchChoice: readPaneState().sidebarTouch }));
  const [start] = useState(() => startList(lastList(), reopenLastOpen(), settings));
  const [section, setSection] = useState<Section>(start.section);
  const [folderId, setFolderId] = useState<string | null>(start.folderId);
  const [tag, setTag] = useState<string | null>(null);
  const [space, setSpace] = useState<SpaceOrAll>(() => readActiveSpace(demoMode));
  const [query, setQuery] = useState('');
  // Passes run from here: after edits, on a timer, on focus and when the network comes back.
  const sync = useSync(serviceClient);
  const compareNow = useMemo(() => {
    const account = sync.account;
    const client = serviceClient();
    if (account === null || client === null) return null;
    return () => import('../sync/compareWithServer').then((module) => module.compareWithServer(client, account, demoMode));
  }, [sync.account]);
  const readUsage = useMemo(() => {
    const account = sync.account;
    const client = serviceClient();
    if (account === null || client === null || demoMode) return null;
    return () => readQuotaUsage(client, !usesOwnStorageNow(account));
  }, [sync.account]);
  // The account's pictures and files reach the editor from here, with their notices.
  const quotaNotice = useCallback(() => void showToast(t('media.quotaExceeded'), UPLOAD_TOAST_MS), [t]);
  useAccountMedia(serviceClient, quotaNotice);
  const [items, setItems] = useState<NoteRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [indexVersion, setIndexVersion] = useState(0);
  const [tabs, setTabs] = useState<OpenTabs>(() => loadOpenTabs({ syncedPins: PINS_FOLLOW_ACCOUNT ? readPinnedTabs(settings.pinnedTabs) : null }));
  // After the app lock, the note that was open when it locked opens again (the record follows the
  // open note below, so it is not cleared here).
  const [openId, setOpenId] = useState<string | null>(() => savedReopenNote() ?? loadLastOpen());
  const [unlocked, setUnlocked] = useState<ReadonlySet<string>>(() => new Set());
  const [status, setStatus] = useState('');
  const [openedFile, setOpenedFile] = useState<OpenedFile | null>(null);
  const [newFolder, setNewFolder] = useState<string | null>(null);
  const [fullScreen, setFullScreen] = useState(false);
  const [fullScreenScale, setFullScreenScale] = useState(readFullScreenScale);
  const [menu, setMenu] = useState<{ item: NoteRecord; point: { x: number; y: number } } | null>(null);
  const known = useRef(new Map<string, NoteRecord>());
  const building = useRef(false);
  // A list read still on its way when the view goes (a sign-out, a lock) must not build a new
  // search index after the old one was dropped.
  const mounted = useRef(true);
  // The list's bulk exports and the item menu's files are offered from the first render.
  useEffect(installExports, []);

  // The view follows the settings of the moment, whichever window changed them (the settings
  // window's sidebar order and hidden views among them); ticks play effects by them too.
  useEffect(() => {
    const follow = () => {
      const current = loadLocalSettings();
      // A sync pass writes its bookkeeping (synced keys, dirty marks) through the same store: only
      // a change of the settings themselves renders the view again.
      const fingerprint = settingsFingerprint(current);
      setSettings((shown) => (settingsFingerprint(shown) === fingerprint ? shown : current));
      setTaskEffectsOn(current.taskConfetti);
      setTaskEffectList(current.taskCheckboxEffects);
    };
    follow();
    const stop = onSettingsChanged(follow);
    return () => {
      stop();
      setTaskEffectsOn(false);
    };
  }, []);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const fileWindowActive = useRef(false);
  const listBeforeFile = useRef<boolean | null>(null);

  // Loading and the index.
  const refresh = useCallback(async () => {
    const all = await notesRepo.listNotes();
    if (!mounted.current) return;
    if (building.current) {
      // The build in slices catches up with these items once it is done.
    } else if (!hasSearchIndex()) {
      building.current = true;
      const snapshot = new Map(all.map((item) => [item.id, item]));
      void buildSearchIndexAsync(all).then((report) => {
        building.current = false;
        if (!report.installed) return;
        const latest = [...known.current.values()];
        const change = changeBetween(snapshot, latest);
        setIndexVersion((version) => version + 1);
        if (change.added.length + change.updated.length + change.removed.length > 0) {
          void updateSearchIndex(latest, change).then(() => setIndexVersion((version) => version + 1));
        }
      });
    } else {
      const change = changeBetween(known.current, all);
      if (change.added.length + change.updated.length + change.removed.length > 0) {
        void updateSearchIndex(all, change).then(() => setIndexVersion((version) => version + 1));
      }
    }
    const before = known.current;
    known.current = new Map(all.map((item) => [item.id, item]));
    setItems(all);
    setLoaded(true);
    // Trashed and deleted items leave the strip; an open item that just went away closes too
    // (one opened from the trash stays open there).
    const trashed = new Set(all.filter((item) => item.trashed === 1).map((item) => item.id));
    const now = known.current;
    setTabs((current) => {
      const missing = current.ids.filter((id) => trashed.has(id) || !now.has(id));
      return missing.length > 0 ? dropTabs(current, missing) : current;
    });
    setOpenId((current) => {
      if (current === null) return current;
      const item = now.get(current);
      if (!item) return null;
      return item.trashed === 1 && before.get(current)?.trashed === 0 ? null : current;
    });
  }, []);

  // Saves from the pane come every few hundred milliseconds while typing; the list follows them
  // at a calmer pace.
  const paneTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const paneChanged = useCallback(() => {
    if (paneTimer.current !== null) clearTimeout(paneTimer.current);
    paneTimer.current = setTimeout(() => {
      paneTimer.current = null;
      void refresh();
    }, 600);
  }, [refresh]);
  useEffect(() => () => {
    if (paneTimer.current !== null) clearTimeout(paneTimer.current);
  }, []);

  // The editor's code is loaded and warmed while the page is idle, so the first note opens at the
  // speed of later ones.
  useEffect(() => whenIdle(() => void loadEditorPane().then((module) => module.warmEditor(), () => undefined)), []);

  // The answers of the conflict dialog are carried out here, where the list and the open editor
  // can read the notes again.
  useEffect(() => {
    const deps = appConflictDeps((ids) => {
      void refresh();
      for (const id of ids) listHooks().reloadOpenItem(id);
    });
    return installConflictResolver((conflict, choice) => carryOutConflictChoice(conflict, choice, deps));
  }, [refresh]);

  useEffect(() => {
    startSweepAfterMount();
    void refresh();
    const onSync = () => {
      void refresh();
      // A pass may have settled a note whose conflict still waits for an answer.
      void withdrawSettledConflicts();
      // A pass may bring another device's settings (its pinned tabs among them).
      setSettings(loadLocalSettings());
    };
    window.addEventListener('tessellarium:sync-complete', onSync);
    // An import or a new vault's welcome note wrote notes (and maybe tag colours) after the list was read.
    const stopWrites = onNotesWritten(() => {
      void refresh();
      setSettings(loadLocalSettings());
    });
    // Text stashed when the page last went away may land after the list was read.
    const stopStashes = onStashesApplied((ids) => {
      void refresh();
      for (const id of ids) listHooks().reloadOpenItem(id);
    });
    // Saves fold into the shown copy at once; the index catches up at the next read.
    const stopPatches = registerLocalList((id, patch, time) =>
      setItems((current) => current.map((item) => (item.id === id ? patchedItem(item, patch, time) : item))),
    );
    return () => {
      window.removeEventListener('tessellarium:sync-complete', onSync);
      stopWrites();
      stopStashes();
      stopPatches();
    };
  }, [refresh]);

  // Device state written whenever it changes.
  useEffect(() => writePaneState(panes), [panes]);
  useEffect(() => saveOpenTabs(tabs, { pinsSynced: PINS_FOLLOW_ACCOUNT }), [tabs]);
  useEffect(() => saveLastOpen(openId), [openId]);
  // Kept as it changes, so whatever locks the app finds the open note recorded.
  useEffect(() => rememberOpenNote(openId), [openId]);
  useEffect(() => writeActiveSpace(space, demoMode), [space]);
  // The space shown is the one whose own look (mode and themes) is painted.
  const spacesOn = settings.spaces;
  useEffect(() => setThemeSpace(spacesOn && space !== 'all' ? space : null), [space, spacesOn]);

  // The sidebar follows the window across its breakpoint; a touch device keeps the user's choice.
  const touch = useMemo(() => matchMedia('(hover: none)').matches, []);
  const wantsSidebar = sidebarStartsOpen({ width, touch, touchChoice: panes.sidebarTouch });
  const lastWanted = useRef(wantsSidebar);
  useEffect(() => {
    if (lastWanted.current === wantsSidebar) return;
    lastWanted.current = wantsSidebar;
    setSidebarOpen(wantsSidebar);
  }, [wantsSidebar]);
  const toggleSidebar = () =>
    setSidebarOpen((open) => {
      if (touch) setPanes((current) => ({ ...current, sidebarTouch: open ? 'rail' : 'open' }));
      return !open;
    });
  useEffect(() => rememberList({ view: section, folder: folderId }), [section, folderId]);

  // Files handed over by the system (desktop only).
  useEffect(() => {
    if (!isDesktop()) return;
    const pending = createPendingOpens(
      { take: () => invoke('take_pending_opens'), read: (path, max) => invoke<ArrayBuffer | Uint8Array | number[]>('read_opened_file', { path, max }) },
      {
        opened: (file, atStart) => {
          setOpenedFile(file);
          setSection('markdown');
          if (atStart) {
            fileWindowActive.current = true;
            setPanes((current) => {
              listBeforeFile.current = current.listCollapsed;
              return { ...current, listCollapsed: true };
            });
            void enterFileWindow();
          }
        },
        failed: (kind) => setStatus(openFailureMessage(kind, (key, options) => i18n.t(key, options))),
        settleAtStart: () => void settleWindowAtStart(),
      },
    );
    let stop: (() => void) | null = null;
    let cancelled = false;
    void listen(OPEN_PENDING_EVENT, () => void pending.run(false))
      .then((unlisten) => (cancelled ? unlisten() : (stop = unlisten)))
      .catch(() => {})
      .finally(() => void pending.run(true));
    return () => {
      cancelled = true;
      stop?.();
    };
  // The i18n instance is the same for the program's life; the texts are read when a failure comes.
  }, [i18n]);

  // Folders of Markdown files and handed-over files, edited where they lie. A file saved into the
  // notes goes where a new item of the shown space goes.
  const showCopiedNote = useRef<(id: string) => void>(() => {});
  const copiedNoteFolder = useRef<() => string | null>(() => null);
  copiedNoteFolder.current = () => newItemFolder(folderId, settings.spaces ? space : 'all', settings.folders, settings.itemStyles);
  const markdownEnv = useMemo(
    () =>
      markdownFolderEnv({
        desktop: isDesktop(),
        words: {
          chooseFolder: i18n.t('shell:markdown.chooseFolder'),
          shortWrite: (written, expected) => i18n.t('importExport:save.shortWrite', { written, expected }),
        },
        notes: {
          listNotes: () => notesRepo.listNotes(),
          createNote: (title, body, tags, type, trackers) =>
            notesRepo.createNote(title, body, tags, false, type, copiedNoteFolder.current(), { counted: false, ...(trackers ? { trackers } : {}) }),
          now: () => new Date(),
        },
        showNote: (id) => showCopiedNote.current(id),
        toast: (text) => void showToast(text, UPLOAD_TOAST_MS),
      }),
    [i18n],
  );
  const markdownFolder = useMarkdownFolder(markdownEnv, section === 'markdown', openedFile?.path ?? null);

  // Leaving the Markdown section ends the file window and gives the list its place back.
  useEffect(() => {
    if (section === 'markdown' || !fileWindowActive.current) return;
    fileWindowActive.current = false;
    const restore = listBeforeFile.current;
    listBeforeFile.current = null;
    if (restore !== null) setPanes((current) => ({ ...current, listCollapsed: restore }));
    void leaveFileWindow();
  }, [section]);

  // Full-screen mode: Escape leaves it (the window's Escape chain), as does closing the item it shows.
  const changeFullScreen = useCallback((on: boolean) => {
    setFullScreen(on);
    void setWindowFullScreen(on);
  }, []);
  const leaveFullScreen = useCallback(() => changeFullScreen(false), [changeFullScreen]);
  useEffect(() => {
    if (fullScreen && openId === null) leaveFullScreen();
  }, [fullScreen, openId, leaveFullScreen]);
  const stepScale = (direction: 1 | -1) => {
    const next = stepFullScreenScale(fullScreenScale, direction);
    setFullScreenScale(next);
    writeFullScreenScale(next);
  };

  const changeSettings = useCallback((change: (current: UserSettings) => UserSettings) => setSettings(updateSettings(change)), []);
  const changeAccountPins = useCallback(
    (change: (kept: string[]) => string[]) => {
      if (!PINS_FOLLOW_ACCOUNT) return;
      changeSettings((current) => {
        const kept = readPinnedTabs(current.pinnedTabs);
        const next = change(kept);
        return sameList(next, kept) ? current : { ...current, pinnedTabs: writePinnedTabs(current.pinnedTabs, next) };
      });
    },
    [changeSettings],
  );

  // Pins kept with the account: the account's list decides which held items are pinned once the
  // items are loaded; pins changed here, and items trashed or deleted here, go back to it.
  const accountPins = useMemo(() => (PINS_FOLLOW_ACCOUNT ? readPinnedTabs(settings.pinnedTabs) : null), [settings.pinnedTabs]);
  useEffect(() => {
    if (accountPins === null || !loaded) return;
    const held = (id: string) => {
      const item = known.current.get(id);
      return item !== undefined && item.trashed !== 1 && item.deleted !== 1;
    };
    setTabs((current) => withAccountPins(current, accountPins, held));
    // Items arriving later (a pass still loading) may be pinned on the account already.
  }, [accountPins, loaded, items]);
  // What the list shows.
  // A view without its own saved set gets a fresh object each call; kept stable so the sorted list is not redone on every render.
  const prefs = useMemo(() => prefsForView(settings.listPrefs, section === 'all' ? 'notes' : section), [settings.listPrefs, section]);
  // Protected items and locked sections open for the PIN window only; this re-renders when it shuts.
  const pinWindowOpen = usePinWindowOpen();
  const lockedSections = settings.protectedViews;
  const burnDialog = useBurnShare(lockedSections);
  const locked = isLockableSection(section) && lockedSections.includes(section) && !(unlocked.has(section) && pinGate().isUnlocked());
  const sectionItems = useMemo(
    () =>
      filterItems(items, {
        section, folderId, tag, space: settings.spaces ? space : 'all', includeSubfolders: settings.includeSubfolders, folders: settings.folders, itemStyles: settings.itemStyles, spacesOn: settings.spaces,
      }),
    [items, section, folderId, tag, space, settings.includeSubfolders, settings.folders, settings.itemStyles, settings.spaces],
  );
  // The index answers in its own time (it runs in a worker); a newer query or index change makes an
  // older answer moot, and the list shows the last answer until the next one arrives.
  const [found, setFound] = useState<{ query: string; order: string[] } | null>(null);
  useEffect(() => {
    if (locked || query.trim() === '') {
      setFound(null);
      return;
    }
    let current = true;
    void searchList(query).then((order) => {
      if (current && order !== null) setFound({ query, order });
    });
    return () => {
      current = false;
    };
  }, [locked, query, indexVersion]);
  const ordered: NoteRecord[] = useMemo(() => {
    if (locked) return [];
    // Until the index answers the first query of a search the list stays as it was.
    if (query.trim() === '' || found === null) {
      const untitled = t('list.untitled');
      const displayTitle = (item: NoteRecord) => (item.title.trim() !== '' ? item.title : untitled);
      return sortItems(sectionItems, prefs, { journal: section === 'journal', locale: i18n.language, displayTitle });
    }
    const byId = new Map(sectionItems.map((item) => [item.id, item]));
    return found.order.flatMap((id) => byId.get(id) ?? []);
  }, [locked, query, found, sectionItems, prefs, section, i18n.language, t]);
  // Rows are drawn a page at a time; snippets are worked out only for drawn rows.
  // Each list keeps its scroll and the rows revealed while the app runs: leaving a list records
  // them, coming back draws as many rows and scrolls there once they are drawn.
  const [rowLimit, setRowLimit] = useState(ROW_PAGE);
  const list = listKey(section, folderId, tag);
  const listPane = useRef<HTMLDivElement | null>(null);
  const listTop = useRef(0);
  const rowLimitNow = useRef(rowLimit);
  rowLimitNow.current = rowLimit;
  const pendingTop = useRef<number | null>(null);
  useEffect(() => {
    const place = scrollPlace(list);
    listTop.current = 0;
    pendingTop.current = place && place.top > 0 ? place.top : null;
    setRowLimit(place ? Math.max(ROW_PAGE, place.revealed) : ROW_PAGE);
    return () => rememberScroll(list, listTop.current, rowLimitNow.current);
  }, [list]);
  const searched = useRef({ query, space });
  useEffect(() => {
    if (searched.current.query === query && searched.current.space === space) return;
    searched.current = { query, space };
    pendingTop.current = null;
    setRowLimit(ROW_PAGE);
  }, [query, space]);
  const rows: ItemRow[] = useMemo(() => {
    const shown = ordered.slice(0, rowLimit);
    // Rows are marked for the query their order answers, which may trail the typed one briefly.
    const answered = query.trim() === '' ? '' : (found?.query ?? '');
    // A row behind the shut PIN shows its title only: no preview, no matched words.
    const shut = !pinWindowOpen || !pinGate().isUnlocked();
    const concealed = (item: NoteRecord) => shut && isGuarded(item, lockedSections);
    if (answered === '') return shown.map((item) => ({ item, terms: [], snippets: [], concealed: concealed(item) }));
    return shown.map((item) => {
      if (concealed(item)) return { item, terms: [], snippets: [], concealed: true };
      const snippets = matchingSnippets(answered, item.id);
      return { item, terms: highlightTerms(answered, snippets), snippets };
    });
  }, [ordered, rowLimit, query, found, pinWindowOpen, lockedSections]);
  const displayed = useMemo(() => rows.map((row) => row.item), [rows]);
  useLayoutEffect(() => {
    const top = pendingTop.current;
    const scroller = listPane.current?.querySelector<HTMLElement>('.zq-rows');
    if (top === null || !scroller || rows.length === 0) return;
    pendingTop.current = null;
    scroller.scrollTop = top;
    listTop.current = scroller.scrollTop;
  }, [rows]);

  const open = useCallback(
    (id: string) => {
      if (panes.openItemsInTabs) setTabs((current) => followTab(current, openId, id));
      setOpenId(id);
    },
    [openId, panes.openItemsInTabs],
  );
  showCopiedNote.current = (id) => {
    setSection('all');
    setFolderId(null);
    setTag(null);
    void refresh().then(() => open(id));
  };

  // A new item made outside the list (a replaced copy restored from the history or the trash) opens once it is read.
  useEffect(() => {
    const opened = (event: Event) => {
      const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
      if (typeof id !== 'string') return;
      void refresh().then(() => {
        if (section === 'trash') setSection('all');
        open(id);
      });
    };
    window.addEventListener(OPEN_ITEM_EVENT, opened);
    return () => window.removeEventListener(OPEN_ITEM_EVENT, opened);
  }, [refresh, open, section]);

  const closed = useCallback(
    (ids: readonly string[]) => {
      setTabs((current) => dropTabs(current, ids));
      setOpenId((current) => (current !== null && ids.includes(current) ? null : current));
      changeAccountPins((kept) => kept.filter((id) => !ids.includes(id)));
    },
    [changeAccountPins],
  );

  // The item opened from the list while a search was typed shows that search's terms marked, until
  // the search is cleared or another item opens.
  const [searchOpenedId, setSearchOpenedId] = useState<string | null>(null);
  const openFromList = useCallback(
    (id: string) => {
      open(id);
      setSearchOpenedId(query.trim() !== '' ? id : null);
    },
    [open, query],
  );
  useEffect(() => {
    if (query.trim() === '') setSearchOpenedId(null);
  }, [query]);
  useEffect(() => {
    setSearchOpenedId((current) => (current === openId ? current : null));
  }, [openId]);

  const selection = useListSelection({
    items: displayed, section, tag, space, openId, confirmTrash: settings.confirmTrash, lockedSections, open: openFromList, closed, refresh,
  });

  // A PDF the editor made becomes a file item of its own where a new item would go; the source stays as it was.
  const saveNewPdf = useCallback(async (file: File): Promise<SaveAnswer> => {
    try {
      const stored = await editorMedia().storeAttachment(file, file.name);
      const item = await notesRepo.createNote(stored.name, attachmentLink(stored.name, formatFileSize(stored.size), stored.mime, stored.uuid), [], false, 'file', folderId);
      await refresh();
      void sync.runSync();
      open(item.id);
      return { ok: true };
    } catch (error) {
      return { ok: false, error: error instanceof Error && error.message !== '' ? error.message : t('pdfEditor:couldNotSave') };
    }
  }, [folderId, open, refresh, sync, t]);
  const notifyPdf = useCallback((text: string) => void showToast(text, PDF_TOAST_MS), []);

  const createItem = useCallback(async (vaultType?: ItemType, canvasKind?: CanvasKind) => {
    // The drawings view's kind menu makes drawings and doodles too; every other pick there is a canvas.
    const type = (vaultType === 'drawing' || vaultType === 'doodle') && section === 'drawings' ? vaultType : newItemTypeForSection(section === 'dashboard' || section === 'starred' ? 'all' : section, vaultType);
    // A new canvas starts from its kind's preset (a mind map unless a kind was picked).
    const body = type === 'canvas' ? await newCanvasBody(canvasKind) : '';
    const item = await notesRepo.createNote('', body, tag ? [tag] : [], section === 'starred', type, folderId);
    await refresh();
    open(item.id);
  }, [folderId, open, refresh, section, tag]);

  // The folder in view when the clip window opened gets the clipped note, as for other new items.
  const itemsNow = useRef(items);
  itemsNow.current = items;
  const folderNow = useRef(folderId);
  folderNow.current = folderId;
  const clipper = useClipperState({
    notes: () => itemsNow.current,
    folderId: () => folderNow.current,
    refresh,
    reveal: open,
    toast: (text) => void showToast(text, UPLOAD_TOAST_MS),
    gate: (item) => passGateFor([item], 'unlock', lockedSections),
    createNote: (title, body, type, folder) => notesRepo.createNote(title, body, [], false, type, folder),
    setTrackers: (id, trackers) => notesRepo.updateNote(id, { trackers }),
    t,
    language: i18n.language,
  });

  const chooseSection = (next: Section) => {
    setSection(next);
    setFolderId(null);
    setTag(null);
    setQuery('');
  };

  // Pane edges follow the pointer and commit on release.
  const dragEdge = (pane: 'sidebar' | 'list') => (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = pane === 'sidebar' ? panes.sidebarWidth : panes.listWidth;
    const element = event.currentTarget.previousElementSibling as HTMLElement | null;
    const move = (moved: PointerEvent) => {
      if (element) element.style.width = `${Math.max(0, startWidth + moved.clientX - startX)}px`;
    };
    const up = (released: PointerEvent) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (element) element.style.width = '';
      const bounds = pane === 'sidebar' ? { min: SIDEBAR.min, max: sidebarMaximum(window.innerWidth) } : { min: LIST.min, max: listMaximum(window.innerWidth) };
      const outcome = releaseSideEdge(startWidth + released.clientX - startX, bounds.min, bounds.max);
      if (pane === 'sidebar') {
        if (outcome.collapse) setSidebarOpen(false);
        setPanes((current) => ({ ...current, sidebarWidth: outcome.width }));
      } else {
        setPanes((current) => ({ ...current, listWidth: outcome.width, listCollapsed: outcome.collapse ? true : current.listCollapsed }));
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  // Beside a grid the dock has its own width; its left edge moves it, and past its maximum the
  // list gives way.
  const dragDockEdge = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = Math.min(panes.editorDockWidth, dockMax);
    const dock = event.currentTarget.nextElementSibling as HTMLElement | null;
    const move = (moved: PointerEvent) => {
      if (dock) dock.style.width = `${Math.max(0, startWidth - (moved.clientX - startX))}px`;
    };
    const up = (released: PointerEvent) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      if (dock) dock.style.width = '';
      const outcome = releaseEditorEdge(startWidth - (released.clientX - startX), dockMax);
      setPanes((current) => ({ ...current, editorDockWidth: outcome.width, listCollapsed: outcome.collapse ? true : current.listCollapsed }));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const [expandedFolders, setExpandedFolders] = useState<ReadonlySet<string>>(readFolderToggles);
  const toggleFolder = (id: string) =>
    setExpandedFolders((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      writeFolderToggles(next, settings.folders);
      return next;
    });
  const folderList = useMemo(() => folderRows(settings.folders, items, expandedFolders, settings.folderSort), [settings.folders, items, expandedFolders, settings.folderSort]);

  const tagsInSection = useMemo(() => {
    const found = new Set<string>();
    for (const item of items) if (item.trashed !== 1 && item.deleted !== 1) for (const name of itemTags(item)) found.add(name);
    return sortTags(found);
  }, [items]);

  const byId = useMemo(() => new Map(items.map((item) => [item.id, item])), [items]);
  const suggestions = useMemo(() => noteSuggestionSources(items, () => pinGate().isUnlocked()), [items]);
  const listedTemplates = useCallback(() => usableTemplates(items), [items]);
  // Days the quick switcher asked the calendar to show, held until the calendar (behind the section's
  // PIN, when it has one) takes them; leaving the section drops them.
  const [calendarDays, setCalendarDays] = useState<{ from: string; to: string } | null>(null);
  useEffect(() => {
    if (section !== 'calendar') setCalendarDays(null);
  }, [section]);
  const switcher = useQuickSwitcher({
    items,
    folders: settings.folders,
    tags: tagsInSection,
    onOpen: open,
    onTag: (name) => {
      setSection('all');
      setFolderId(null);
      setTag(name);
    },
    onFolder: (id) => {
      setSection('all');
      setTag(null);
      setFolderId(id);
    },
    onChanged: async (id) => {
      await refresh();
      if (id) open(id);
    },
    onOpenAddress: (address) => void openUrl(address).catch(() => window.open(address, '_blank', 'noopener')),
    onClipAddress: (address) => clipper.openClipWindow(address),
    onShowDays: (from, to) => {
      chooseSection('calendar');
      // The calendar takes the dock only while nothing is open there.
      setOpenId(null);
      setCalendarDays({ from, to });
    },
  });
  // A note link naming a heading goes there once its note shows ('#Heading' alone: in the note it stands in).
  const [headingRequest, setHeadingRequest] = useState<{ id: string; heading: string } | null>(null);
  const openNoteLink = useCallback((target: string, fromId: string) => {
    const destination = linkDestination(items, target);
    const id = destination.item?.id ?? (destination.sameNote ? fromId : null);
    if (id === null) return;
    if (id !== fromId) open(id);
    setHeadingRequest(destination.heading !== null ? { id, heading: destination.heading } : null);
  }, [items, open]);
  // A note link from outside the list (clicked, handed over by the system, kept from the web address).
  const openAt = useCallback(({ id, heading }: { id: string; heading: string | null }) => {
    open(id);
    setHeadingRequest(heading !== null ? { id, heading } : null);
  }, [open]);
  const { totpLink, closeTotpLink } = useLinkArrivals({ items, loaded, openAt });
  // A request is for the note it opened; coming back to that note later does not jump again.
  useEffect(() => {
    setHeadingRequest((current) => (current === null || current.id === openId ? current : null));
  }, [openId]);
  const paneExtras = (id: string) => ({
    // The words the list marks are those of the query its order answers; the editor marks the same.
    searchQuery: searchOpenedId === id && query.trim() !== '' ? (found?.query ?? '') : undefined,
    headingRequest: headingRequest?.id === id ? headingRequest : null,
    templates: listedTemplates,
  });
  const openItem = openId !== null ? byId.get(openId) ?? null : null;
  const [graphOpen, setGraphOpen] = useState(false);
  const relatedVersion = useRelatedIndex(items, loaded);
  useMeaningIndex(items, loaded);
  const [duplicatesOpen, setDuplicatesOpen] = useState(false);
  useEffect(() => onDuplicatesRequest(() => setDuplicatesOpen(true)), []);
  // Links are read only while something shows them: the related list of an open item or the graph.
  const wantsLinks = openItem !== null || graphOpen;
  const linkIndex = useMemo(() => buildLinkIndex(wantsLinks ? items : []), [items, wantsLinks]);
  const guarded = useCallback((item: NoteRecord) => isGuarded(item, lockedSections), [lockedSections]);
  const isNoteGated = useCallback((item: NoteRecord) => (!pinWindowOpen || !pinGate().isUnlocked()) && isGuarded(item, lockedSections), [pinWindowOpen, lockedSections]);
  const pairItems = tabs.pair && (tabs.pair.left === openId || tabs.pair.right === openId) ? [byId.get(tabs.pair.left), byId.get(tabs.pair.right)] : null;
  // Agents on this computer reach the notes through the local bridge while local access is on.
  useBridgeHost({
    items,
    ready: loaded && (hasSearchIndex() || items.length === 0),
    openIds: [openId, tabs.pair?.left, tabs.pair?.right].filter((id): id is string => typeof id === 'string'),
    refresh: () => void refresh(),
    search: (text) => searchIds(text),
    readSettings: loadLocalSettings,
    changeSettings,
    onFolderDeleted: (id) => setFolderId((current) => (current === id ? null : current)),
    adoptStoredSettings: () => setSettings(loadLocalSettings()),
    shownFolders: settings.folders,
  });
  useNotesViewAutoBackup(items, loaded, settings);
  // Subscribed calendars download while the view is open; their events live only in memory.
  useFeedWatch();
  const openTodaysJournal = useCallback(() => {
    void (async () => {
      const today = localDay(new Date());
      const existing = journalEntryOn(items, today);
      const id = existing?.id ?? (await notesRepo.createNote('', '', [], false, 'journal', null, { trackers: { journalDate: today } })).id;
      if (!existing) await refresh();
      open(id);
    })();
  }, [items, open, refresh]);
  const reminderToast = useNotesViewReminders({ items, loaded, settings, untitled: t('shell:reminders.untitled'), open, openToday: openTodaysJournal });
  const shownSections = useMemo(() => sidebarSections(settings.viewOrder, settings.hiddenViews), [settings.viewOrder, settings.hiddenViews]);
  // The calendar's single keys reach it through this while it is drawn.
  const calendarKeys = useRef<((key: CalendarKey) => void) | null>(null);
  const keysOverlay = useNotesViewKeys({
    sections: shownSections,
    displayed,
    openId,
    openItem,
    exists: (id) => {
      const item = byId.get(id);
      return item !== undefined && item.trashed !== 1 && item.deleted !== 1;
    },
    open,
    setOpenId,
    tabs,
    setTabs,
    section,
    chooseSection,
    filtered: folderId !== null || tag !== null,
    clearFilters: () => {
      setFolderId(null);
      setTag(null);
    },
    query,
    setQuery,
    selection,
    fullScreen,
    setFullScreen: changeFullScreen,
    toggleSidebar,
    toggleSwitcher: switcher.toggle,
    quickAdd: () => switcher.openWith(CREATE_PREFIX),
    calendarKeys,
    openGraph: () => setGraphOpen(true),
    newNote: () => void createItem(),
    syncNow: () => void sync.runSync(),
    spaces: settings.spaces ? { ids: ['all', ...enabledSpaceInfos(settings.spaceSlots, t).map((entry) => entry.id)], current: space, set: (id) => setSpace(id as SpaceOrAll) } : null,
    openSettings: onOpenSettings,
  });
  const listHidden = listIsCollapsed(panes.listCollapsed, width) || calendarHidesList(section, width);
  // The calendar takes the dock while nothing is open there, and the whole window on a narrow one.
  const calendarSection =
    section === 'calendar' ? (
      <CalendarSection
        items={items}
        calendar={settings.calendar}
        weekStart={settings.weekStart}
        folderId={folderId}
        tags={tag ? [tag] : []}
        isHidden={(item) => guarded(item) && !pinWindowOpen}
        onOpen={open}
        onChanged={paneChanged}
        show={calendarDays}
        onShown={() => setCalendarDays(null)}
        onQuickAdd={(day) => switcher.openWith(`${CREATE_PREFIX}${day} `)}
        keys={calendarKeys}
      />
    ) : null;
  const single = width < 768;
  const dockMax = editorDockMaximum(width, panes.sidebarWidth, !sidebarOpen);
  const gridBesideDock = !single && !listHidden && panes.viewMode === 'grid';
  const pinTab = (id: string, pinned: boolean) => {
    const next = setPinned(tabs, id, pinned, (tab) => byId.get(tab)?.type === 'template');
    if (next === tabs) return;
    setTabs(next);
    changeAccountPins((kept) => pinsForAccount(next, kept, (held) => known.current.has(held)));
  };
  const runMenuAction = async (action: RowMenuAction, item: NoteRecord) => {
    const id = item.id;
    switch (action) {
      case 'openInTab':
        setTabs((current) => addTabs(current, [id]));
        setOpenId(id);
        break;
      case 'openSideBySide':
        if (openId !== null) setTabs((current) => setPair(current, { left: openId, right: id }));
        break;
      case 'pinTab':
      case 'unpinTab':
        pinTab(id, action === 'pinTab');
        break;
      case 'closeTab':
        setTabs((current) => closeTabs(current, [id]));
        if (openId === id) setOpenId(null);
        break;
      case 'closeOtherTabs':
        setTabs((current) => closeTabs(current, current.ids.filter((tab) => tab !== id)));
        break;
      case 'closeAllTabs':
        setTabs((current) => closeTabs(current, current.ids));
        break;
      case 'select':
      case 'deselect':
        selection.toggleSelected(id);
        break;
      case 'duplicate':
        await notesRepo.duplicateNote(id);
        break;
      case 'archive':
      case 'unarchive':
        await notesRepo.setArchived(id, action === 'archive');
        break;
      case 'makeReadOnly':
      case 'makeEditable':
        await notesRepo.setLocked(id, action === 'makeReadOnly');
        break;
      case 'removeProtection':
        if (await passGateFor([item], 'unlock', lockedSections)) await notesRepo.setPinProtected(id, false);
        else setStatus(t('bulk.pinRefused'));
        break;
      case 'exportDocx': {
        // A single export of a locked item asks its PIN first.
        if ((item.locked === 1 || item.pinProtected === 1) && !(await passGateFor([item], 'unlock', lockedSections))) {
          setStatus(t('bulk.pinRefused'));
          return;
        }
        const { runSingleDocx } = await import('../export/docx/wordExportApp');
        const closing = await runSingleDocx(item);
        if (closing) setStatus(closing);
        return;
      }
      case 'saveAsContact': {
        // The identity's person leaves the protected item, so its PIN is asked as for an export.
        if (!(await passGateFor([item], 'export', lockedSections))) {
          setStatus(t('bulk.pinRefused'));
          break;
        }
        const { saveIdentityAsContact } = await import('../vault/identityContact');
        const contact = await saveIdentityAsContact((await notesRepo.getNote(id)) ?? item);
        window.dispatchEvent(new CustomEvent(OPEN_ITEM_EVENT, { detail: { id: contact.id } }));
        break;
      }
      case 'exportMarkdown':
      case 'exportHtml':
      case 'exportPng':
      case 'exportJpg':
        await exportOne(item, SINGLE_FORMATS[action], lockedSections);
        return;
      case 'print':
        await printOne(item, lockedSections);
        return;
      case 'burnShare':
        requestBurnShare(item);
        return;
      case 'saveAsNote':
        void clipper.saveBookmarkAsNote(item);
        return;
      case 'editPdf': {
        const request = editRequestFor(item);
        if (request) requestPdfEdit(request);
        return;
      }
      case 'restore':
        await notesRepo.restoreNote(id);
        break;
      case 'deleteForever':
        if (await passGateFor([item], 'delete', lockedSections)) {
          await notesRepo.deleteForever(id);
          closed([id]);
        } else setStatus(t('bulk.pinRefused'));
        break;
      case 'toggleSidebar':
        toggleSidebar();
        return;
      case 'toggleList':
        setPanes((current) => ({ ...current, listCollapsed: !current.listCollapsed }));
        return;
      case 'resetPaneWidths':
        setPanes((current) => ({ ...current, sidebarWidth: SIDEBAR_BOUNDS.fallback, listWidth: LIST_BOUNDS.fallback, editorDockWidth: EDITOR_DOCK.fallback }));
        return;
    }
    await refresh();
  };

  const menuEntries = (item: NoteRecord): MenuEntry[] =>
    rowMenuActions({ item, section, tabs, openId, selected: selection.selectedIds.includes(item.id), tabStrip: showsTabStrip(width), selectionSize: selection.selectedIds.length }).flatMap((action): MenuEntry[] => {
      const label =
        action === 'burnShare' ? (
          <span className="zq-menu-two-lines">
            {t('notesChrome:burn.shareEntry')}
            <small>{t('notesChrome:burn.shareLine')}</small>
          </span>
        ) : (
          t(`menu.${action}`)
        );
      const entry: MenuEntry = { kind: 'item', id: action, label, onSelect: () => void runMenuAction(action, item) };
      // Printing sits apart from the files below a separator.
      return action === 'print' ? [{ kind: 'separator' }, entry] : [entry];
    });

  const titleOf = (id: string) => {
    const item = byId.get(id);
    return item && item.title.trim() !== '' ? item.title : t('list.untitled');
  };

  return (
    <div className="zq-notes" data-screen="notes" data-section={section} data-single-pane={single ? 'true' : undefined}>
      <AnnouncementBanner
        surface="app"
        dismissedIds={settings.dismissedAnnouncements}
        onDismiss={(id) => changeSettings((current) => ({ ...current, dismissedAnnouncements: [...new Set([...current.dismissedAnnouncements, id])] }))}
      />
      {demoMode && <DemoBanner />}
      {switcher.overlay}
      {burnDialog}
      <PdfEditorHost onSaveNewFile={saveNewPdf} onNotify={notifyPdf} />
      <CleanupSheetHost />
      <VoiceSheetHost />
      <OcrSheetHost />
      {clipper.windowOpen && (
        <Suspense fallback={null}>
          <ClipPageModal key={clipper.token} clipper={clipper} />
        </Suspense>
      )}
      {keysOverlay}
      <nav className={sidebarOpen ? 'zq-sidebar' : 'zq-sidebar zq-sidebar-rail'} aria-label={t('sidebar.label')} style={sidebarOpen ? { width: panes.sidebarWidth } : undefined}>
        <button type="button" className="zq-sidebar-toggle" aria-expanded={sidebarOpen} aria-label={t('sidebar.toggle')} onClick={toggleSidebar}>
          <SidebarSimple aria-hidden="true" size={18} />
        </button>
        {sidebarOpen && (
          <>
            <button type="button" className="zq-fold" aria-expanded={!panes.viewsCollapsed} onClick={() => setPanes((current) => ({ ...current, viewsCollapsed: !current.viewsCollapsed }))}>
              {t('sidebar.sections')}
            </button>
            {!panes.viewsCollapsed && (
              <ul className="zq-sections">
                {shownSections.map((name, index) => (
                  <li key={name}>
                    <button type="button" title={sectionShortcutLabel(index + 1) || undefined} aria-current={name === section && folderId === null && tag === null ? 'page' : undefined} data-section-button={name} onClick={() => chooseSection(name)}>
                      {t(`sections.${name}`)}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <button type="button" className="zq-open-graph" data-open-graph onClick={() => setGraphOpen(true)}>
              {t('graph.open')}
            </button>
            {settings.spaces && (
              <ul className="zq-spaces" aria-label={t('sidebar.spaces')}>
                {[{ id: 'all' as const, name: t('shell:spaces.allSpaces') }, ...enabledSpaceInfos(settings.spaceSlots, t)].map((entry) => (
                  <li key={entry.id}>
                    <button type="button" aria-current={space === entry.id ? 'page' : undefined} data-space-button={entry.id} onClick={() => setSpace(entry.id)}>
                      {entry.name}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <div className="zq-sidebar-group">
              <span>{t('sidebar.folders')}</span>
              <button type="button" aria-label={t('sidebar.newFolder')} onClick={() => setNewFolder('')}>
                <Plus aria-hidden="true" size={14} />
              </button>
            </div>
            {newFolder !== null && (
              <form
                onSubmit={(event) => {
                  event.preventDefault();
                  changeSettings((current) => {
                    const made = createFolder(current.folders, newFolder, null);
                    return made.folder ? { ...current, folders: made.folders } : current;
                  });
                  setNewFolder(null);
                }}
              >
                <input autoFocus aria-label={t('sidebar.folderName')} value={newFolder} onChange={(event) => setNewFolder(event.target.value)} onBlur={() => newFolder === '' && setNewFolder(null)} />
              </form>
            )}
            <ul className="zq-folders">
              {folderList.map(({ folder, depth, hasChildren, expanded, count }) => (
                <li key={folder.id} style={{ paddingInlineStart: `${depth * 12}px` }}>
                  {hasChildren ? (
                    <button type="button" className="zq-folder-toggle" aria-expanded={expanded} aria-label={t(expanded ? 'sidebar.collapseFolder' : 'sidebar.expandFolder', { name: folder.name })} onClick={() => toggleFolder(folder.id)}>
                      {expanded ? <CaretDown aria-hidden="true" size={12} /> : <CaretRight aria-hidden="true" size={12} className="zq-flip-rtl" />}
                    </button>
                  ) : (
                    <span className="zq-folder-toggle" aria-hidden="true" />
                  )}
                  <button type="button" aria-current={folderId === folder.id ? 'page' : undefined} data-folder-button={folder.name} onClick={() => { setFolderId(folder.id); setTag(null); if (section === 'trash' || section === 'markdown') setSection('all'); }}>
                    {folder.name}
                    {count > 0 && <span className="zq-count">{count}</span>}
                  </button>
                </li>
              ))}
            </ul>
            <button type="button" className="zq-fold" aria-expanded={!panes.sidebarTagsFolded} onClick={() => setPanes((current) => ({ ...current, sidebarTagsFolded: !current.sidebarTagsFolded }))}>
              {t('sidebar.tags')}
            </button>
            {!panes.sidebarTagsFolded && (
              <ul className="zq-tags">
                {tagsInSection.map((name) => (
                  <li key={name}>
                    <button type="button" aria-current={tag === name ? 'page' : undefined} data-tag-button={name} onClick={() => { setTag(name); setFolderId(null); }}>
                      #{name}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <SyncStatusEntry
              failedNotes={sync.pushErrors.length}
              syncing={sync.syncing}
              onSyncNow={() => void sync.runSync()}
              onCompare={compareNow}
              onUsage={readUsage}
              account={sync.account}
            />
            <ReminderSettings />
            {sidebarFooter}
          </>
        )}
      </nav>
      {sidebarOpen && <div className="zq-edge" role="separator" aria-orientation="vertical" aria-label={t('panes.resizeSidebar')} onPointerDown={dragEdge('sidebar')} />}

      {!listHidden && (!single || openId === null) && (
        <>
          <div
            ref={listPane}
            onScrollCapture={(event) => {
              const target = event.target as HTMLElement;
              if (target.classList.contains('zq-rows')) listTop.current = target.scrollTop;
            }}
            className="zq-list-pane"
            style={single ? undefined : gridBesideDock ? { flex: 1 } : { width: panes.listWidth }}>
            <DeletionNotices onChanged={() => void refresh()} />
            {locked ? (
              <div className="zq-locked">
                <p>{t('list.sectionLocked')}</p>
                <button type="button" onClick={() => void pinGate().ask('unlock').then((ok) => ok && setUnlocked((current) => new Set([...current, section])))}>
                  {t('list.unlockSection')}
                </button>
              </div>
            ) : section === 'markdown' ? (
              <MarkdownFolderList state={markdownFolder} handedName={openedFile ? openedFile.name : markdownEnv ? null : t('list.markdownEmpty')} />
            ) : section === 'calendar' && single ? (
              <Suspense fallback={null}>{calendarSection}</Suspense>
            ) : (
              <ItemList
                rows={rows}
                query={query}
                onQuery={setQuery}
                prefs={prefs}
                onSort={(field: SortField, dir) =>
                  changeSettings((current) => ({ ...current, listPrefs: setPrefsForView(current.listPrefs, section === 'all' ? 'notes' : section, { ...prefs, sortField: field, sortDir: dir } as ListPrefs) }))
                }
                viewMode={panes.viewMode ?? 'list'}
                onViewMode={(mode: ViewMode) => setPanes((current) => ({ ...current, viewMode: mode }))}
                section={section}
                openId={openId}
                selection={selection}
                folders={settings.folders}
                onNew={(type) => void createItem(type)}
                onNewDrawingsKind={(kind) => void (kind === 'drawing' || kind === 'doodle' ? createItem(kind) : createItem(undefined, kind))}
                onClipPage={() => clipper.openClipWindow()}
                clipJobs={clipper.jobs}
                clipNotices={clipper.notices}
                onQuickSwitcher={switcher.open}
                onStatus={setStatus}
                onRowMenu={(item, point) => setMenu({ item, point })}
                more={ordered.length > rows.length ? () => setRowLimit((limit) => limit + ROW_PAGE) : null}
                isNoteLocked={isNoteGated}
              />
            )}
            {section === 'trash' && !locked ? <ReplacedCopyList load={listCopiesOfGoneNotes} guarded label={t('trash.goneCopies')} /> : null}
          </div>
          {!single && !gridBesideDock && <div className="zq-edge" role="separator" aria-orientation="vertical" aria-label={t('panes.resizeList')} onPointerDown={dragEdge('list')} />}
          {gridBesideDock && <div className="zq-edge" role="separator" aria-orientation="vertical" aria-label={t('panes.resizeDock')} onPointerDown={dragDockEdge} />}
        </>
      )}

      {/* Beside the list the dock takes the rest of the window; its maximum bounds only the width kept beside a grid. */}
      {(!single || openId !== null || section === 'markdown') && (
        <main
          className={fullScreen ? 'zq-dock zq-dock-full' : 'zq-dock'}
          data-full-screen={fullScreen ? 'true' : undefined}
          style={fullScreen ? { fontSize: `${fullScreenScale}em` } : gridBesideDock ? { flex: 'none', width: Math.min(panes.editorDockWidth, dockMax) } : undefined}
        >
          {fullScreen && (
            <div className="zq-full-bar" role="toolbar" aria-label={t('fullScreen.label')}>
              <button type="button" aria-label={t('fullScreen.smaller')} onClick={() => stepScale(-1)}>
                A−
              </button>
              <output aria-label={t('fullScreen.scale')}>{scaleAsPercent(fullScreenScale)}</output>
              <button type="button" aria-label={t('fullScreen.larger')} onClick={() => stepScale(1)}>
                A+
              </button>
              <button type="button" onClick={leaveFullScreen}>
                {t('fullScreen.leave')}
              </button>
            </div>
          )}
          {!fullScreen && openId !== null && (
            <button
              type="button"
              className="zq-full-enter"
              aria-label={t('fullScreen.enter')}
              onClick={() => changeFullScreen(true)}
            >
              <CornersOut aria-hidden="true" size={18} />
            </button>
          )}
          {!fullScreen && showsTabStrip(width) && (
            <div className="zq-tabs" role="tablist" aria-label={t('tabs.label')}>
              <button type="button" aria-label={listHidden ? t('panes.showList') : t('panes.hideList')} onClick={() => setPanes((current) => ({ ...current, listCollapsed: !current.listCollapsed }))}>
                {listHidden ? <CaretDoubleRight aria-hidden="true" size={14} className="zq-flip-rtl" /> : <CaretDoubleLeft aria-hidden="true" size={14} className="zq-flip-rtl" />}
              </button>
              {tabs.ids.map((id) => {
                const pinned = tabs.pinned.includes(id);
                return (
                  <div key={id} className="zq-tab" role="tab" aria-selected={id === openId} data-tab-id={id} data-pinned={pinned ? 'true' : undefined}>
                    <button type="button" className="zq-tab-title" onClick={() => setOpenId(id)}>
                      {pinned ? <PushPin aria-hidden="true" size={12} weight="fill" className="zq-tab-pin" /> : null}
                      {titleOf(id)}
                    </button>
                    <button type="button" aria-label={pinned ? t('tabs.unpin') : t('tabs.pin')} onClick={() => pinTab(id, !pinned)}>
                      {pinned ? <PushPinSlash aria-hidden="true" size={14} /> : <PushPin aria-hidden="true" size={14} />}
                    </button>
                    {openId !== null && id !== openId && (
                      <button type="button" aria-label={t('tabs.sideBySide')} onClick={() => setTabs((current) => setPair(current, { left: openId, right: id }))}>
                        <Columns aria-hidden="true" size={14} />
                      </button>
                    )}
                    {!pinned && (
                      <button
                        type="button"
                        aria-label={t('tabs.close')}
                        onClick={() => {
                          const next = closeTabs(tabs, [id]);
                          setTabs(next);
                          if (openId === id) setOpenId(next.ids[next.ids.length - 1] ?? null);
                        }}
                      >
                        <X aria-hidden="true" size={12} />
                      </button>
                    )}
                  </div>
                );
              })}
              {tabs.pair && (
                <button type="button" aria-label={t('tabs.endSideBySide')} onClick={() => setTabs((current) => setPair(current, null))}>
                  <Square aria-hidden="true" size={14} />
                </button>
              )}
            </div>
          )}
          {!fullScreen && single && openId !== null && (
            <button type="button" className="zq-back" onClick={() => setOpenId(null)}>
              {t('panes.back')}
            </button>
          )}
          <Suspense fallback={null}>
            <div className={pairItems ? 'zq-dock-body zq-dock-pair' : 'zq-dock-body'}>
              {section === 'markdown' ? (
                <MarkdownFilePane state={markdownFolder} />
              ) : pairItems ? (
                pairItems.map((item, index) =>
                  item ? (
                    <PaneGate key={item.id} item={item} lockedSections={lockedSections}>
                      <Pane item={item} onChanged={paneChanged} suggestions={suggestions} onOpenNoteLink={openNoteLink} {...paneExtras(item.id)} />
                    </PaneGate>
                  ) : (
                    <div key={index} />
                  ),
                )
              ) : openItem ? (
                <>
                  <PaneGate key={openItem.id} item={openItem} lockedSections={lockedSections}>
                    <Pane item={openItem} onChanged={paneChanged} suggestions={suggestions} onOpenNoteLink={openNoteLink} {...paneExtras(openItem.id)} />
                  </PaneGate>
                  {!guarded(openItem) && (
                    <RelatedPanel
                      item={openItem}
                      byId={byId}
                      links={linkIndex}
                      hidden={guarded}
                      indexVersion={relatedVersion}
                      onOpen={open}
                      folders={settings.folders}
                      onAddTag={(tag) => void notesRepo.updateNote(openItem.id, { tags: [...openItem.tags, tag] }).then(() => refresh())}
                      onMoveTo={(folder) => void notesRepo.updateNote(openItem.id, { folderId: folder }).then(() => refresh())}
                    />
                  )}
                </>
              ) : section === 'calendar' && !locked ? (
                calendarSection
              ) : (
                <p className="zq-dock-empty">{loaded ? t('pane.nothingOpen') : ''}</p>
              )}
            </div>
          </Suspense>
        </main>
      )}
      {totpLink !== null && (
        <Suspense fallback={null}>
          <TotpQrIntake key={totpLink} picture={totpLink} isNoteLocked={isNoteGated} onSaved={open} onClose={closeTotpLink} />
        </Suspense>
      )}
      {duplicatesOpen && (
        <DuplicatesSheet
          items={items}
          folders={settings.folders}
          dismissed={settings.dismissedSuggestions}
          onDismiss={(key) => changeSettings((current) => ({ ...current, dismissedSuggestions: [...current.dismissedSuggestions, key] }))}
          onOpenBoth={(a, b) => {
            setDuplicatesOpen(false);
            closeSettings();
            open(a);
            setTabs((current) => setPair(current, { left: a, right: b }));
          }}
          onClose={() => setDuplicatesOpen(false)}
        />
      )}
      {graphOpen && (
        <GraphWindow
          items={items}
          links={linkIndex}
          folders={settings.folders}
          styles={settings.itemStyles}
          isLocked={guarded}
          graphViews={settings.graphViews}
          dismissed={settings.dismissedSuggestions}
          indexVersion={relatedVersion}
          demo={demoMode}
          onGraphViews={(next) => changeSettings((current) => ({ ...current, graphViews: next }))}
          onDismissed={(next) => changeSettings((current) => ({ ...current, dismissedSuggestions: next }))}
          onOpenItem={(id) => {
            setGraphOpen(false);
            open(id);
          }}
          onItemsChanged={refresh}
          onClose={() => setGraphOpen(false)}
        />
      )}
      {menu && <ContextMenu entries={menuEntries(menu.item)} point={menu.point} onClose={() => setMenu(null)} label={t('menu.label')} />}
      <PushErrorBanner errors={sync.pushErrors} />
      <QuotaBanner quota={sync.quota} />
      <ConflictDialogHost />
      <PlacePickerHost />
      <MediaViewerHost />
      <MfaPromptDialog />
      {reminderToast}
      <Toasts />
      <div className="zq-status" role="status" aria-live="polite">
        {status}
      </div>
    </div>
  );
}
