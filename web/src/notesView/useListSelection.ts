// Selection over the listed items and the bulk actions that act on it. Every write goes through
// the repository, then the list refreshes and a sync pass is asked for.
import { STORAGE_USAGE_CHANGED } from '../sync/quotaStatus';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { db } from '../db/database';
import { notesRepo } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { listHooks, type ExportFormat } from './listHooks';
import { LONG_PRESS_MS, allHave, keepCurrentKind, orphanedReferences, planTrash, rowClick, toggled } from './listSelection';
import { isGuarded, passGateFor } from './pinGate';

export interface ListSelectionInput {
  /** The rows as displayed, in display order. */
  items: readonly NoteRecord[];
  section: string;
  tag: string | null;
  space: string;
  openId: string | null;
  confirmTrash: boolean;
  /** Sections the settings put behind the PIN; their items ask for it as protected items do. */
  lockedSections?: readonly string[];
  open(id: string): void;
  /** Items that left the list for good (trashed, deleted): their tabs and editor close. */
  closed(ids: readonly string[]): void;
  refresh(): Promise<void> | void;
}

export interface PendingTrash {
  ids: string[];
  skipped: number;
  /** The planned items as they were when asked: the PIN is asked for these, whatever the list shows by then. */
  records: NoteRecord[];
}

export type BulkResult = { done: number; skipped: number } | { refused: 'pin' | 'unavailable' };

async function removeOrphans(deletedBodies: string[]): Promise<void> {
  try {
    const remaining = await db.notes.where('deleted').equals(0).toArray();
    const orphans = orphanedReferences(deletedBodies, remaining);
    if (orphans.length === 0) return;
    await Promise.all([db.imageCache.bulkDelete(orphans), db.attachmentCache.bulkDelete(orphans)]);
  } catch {
    // a cached picture left behind costs space, not data
  }
}

export function useListSelection(input: ListSelectionInput) {
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [bulkTrashPending, setBulkTrashPending] = useState<PendingTrash | null>(null);
  const [bulkDeletePending, setBulkDeletePending] = useState<NoteRecord[] | null>(null);
  const anchor = useRef<string | null>(null);
  const pressTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const ignoreClickUntil = useRef(0);
  const latest = useRef(input);
  latest.current = input;
  const inTrash = input.section === 'trash';

  // A new section, tag or space starts without a selection.
  useEffect(() => {
    setSelected(new Set());
    anchor.current = null;
  }, [input.section, input.tag, input.space]);

  // A confirmation answers the list it was asked over: once the list changes (a search, a section,
  // a refresh) it goes, and the action is asked for again over what is shown then.
  const listedIds = input.items.map((item) => item.id).join('\n');
  useEffect(() => {
    setBulkTrashPending(null);
    setBulkDeletePending(null);
  }, [listedIds, input.section, input.tag, input.space]);

  // When the items change, only items of the current kind stay selected.
  useEffect(() => {
    setSelected((current) => {
      if (current.size === 0) return current;
      const kept = keepCurrentKind(current, input.items, inTrash);
      return kept.size === current.size ? current : kept;
    });
  }, [input.items, inTrash]);

  const selectedItems = useMemo(() => input.items.filter((item) => selected.has(item.id)), [input.items, selected]);
  const selectedIds = useMemo(() => selectedItems.map((item) => item.id), [selectedItems]);

  const clearSelection = useCallback(() => {
    setSelected(new Set());
    anchor.current = null;
  }, []);

  const toggleSelected = useCallback((id: string) => {
    anchor.current = id;
    setSelected((current) => toggled(current, id));
  }, []);

  const rangeSelect = useCallback((from: string, to: string) => {
    const displayed = latest.current.items.map((item) => item.id);
    const start = displayed.indexOf(from);
    const end = displayed.indexOf(to);
    if (start < 0 || end < 0) return;
    setSelected((current) => {
      const next = new Set(current);
      for (let index = Math.min(start, end); index <= Math.max(start, end); index += 1) next.add(displayed[index]!);
      return next;
    });
    anchor.current = to;
  }, []);

  const selectAllVisible = useCallback(() => setSelected(new Set(latest.current.items.map((item) => item.id))), []);

  const handleRowClick = useCallback(
    (id: string, event: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }) => {
      if (Date.now() < ignoreClickUntil.current) return;
      const outcome = rowClick(
        { id, shift: event.shiftKey, toggleKey: event.ctrlKey || event.metaKey },
        selected,
        anchor.current,
        latest.current.items.map((item) => item.id),
      );
      if (outcome.kind === 'open') {
        latest.current.open(id);
        return;
      }
      anchor.current = outcome.anchor;
      setSelected(outcome.selected);
    },
    [selected],
  );

  const cancelLongPress = useCallback(() => {
    if (pressTimer.current !== null) clearTimeout(pressTimer.current);
    pressTimer.current = null;
  }, []);

  const beginLongPress = useCallback(
    (id: string) => {
      cancelLongPress();
      pressTimer.current = setTimeout(() => {
        pressTimer.current = null;
        ignoreClickUntil.current = Date.now() + LONG_PRESS_MS;
        toggleSelected(id);
      }, LONG_PRESS_MS);
    },
    [cancelLongPress, toggleSelected],
  );

  useEffect(() => cancelLongPress, [cancelLongPress]);

  const afterWrite = useCallback(async () => {
    await latest.current.refresh();
    listHooks().requestSyncPass();
  }, []);

  // Trash.

  const trashNow = useCallback(
    async (plan: PendingTrash): Promise<BulkResult> => {
      if (!(await passGateFor(plan.records, 'delete', latest.current.lockedSections))) return { refused: 'pin' };
      const done = await notesRepo.trashMany(plan.ids);
      latest.current.closed(plan.ids);
      clearSelection();
      await afterWrite();
      return { done, skipped: plan.skipped };
    },
    [afterWrite, clearSelection],
  );

  /** `ask`: confirm first whatever the settings say (the delete-and-ask shortcut). */
  const requestTrash = useCallback(
    async (items: readonly NoteRecord[], ask = false): Promise<BulkResult | null> => {
      const plan = { ...planTrash(items), records: [...items] };
      const needsConfirmation = ask || items.some((item) => isGuarded(item, latest.current.lockedSections ?? []));
      if (!latest.current.confirmTrash && !needsConfirmation) return trashNow(plan);
      setBulkTrashPending(plan);
      return null;
    },
    [trashNow],
  );

  const requestBulkTrash = useCallback(() => requestTrash(selectedItems), [requestTrash, selectedItems]);

  const executeBulkTrash = useCallback(async (): Promise<BulkResult | null> => {
    const plan = bulkTrashPending;
    setBulkTrashPending(null);
    return plan ? trashNow(plan) : null;
  }, [bulkTrashPending, trashNow]);

  const dismissBulkTrash = useCallback(() => setBulkTrashPending(null), []);

  // Delete for good.

  const deleteNow = useCallback(
    async (items: readonly NoteRecord[]): Promise<BulkResult> => {
      if (!(await passGateFor(items, 'delete', latest.current.lockedSections))) return { refused: 'pin' };
      const ids = items.map((item) => item.id);
      const live = items.filter((item) => item.locked !== 1).map((item) => item.id);
      await notesRepo.trashMany(live);
      const deleted = await notesRepo.deleteForeverMany(live);
      await removeOrphans(deleted.map((entry) => entry.body));
      latest.current.closed(live);
      clearSelection();
      await afterWrite();
      // The usage shown drops once the deletions reach the service.
      window.dispatchEvent(new Event(STORAGE_USAGE_CHANGED));
      return { done: deleted.length, skipped: ids.length - deleted.length };
    },
    [afterWrite, clearSelection],
  );

  const executeBulkDeleteForever = useCallback(async (): Promise<BulkResult | null> => {
    const plan = bulkTrashPending;
    setBulkTrashPending(null);
    return plan ? deleteNow(plan.records.filter((item) => plan.ids.includes(item.id))) : null;
  }, [bulkTrashPending, deleteNow]);

  const requestBulkDelete = useCallback(() => setBulkDeletePending([...selectedItems]), [selectedItems]);
  const executeBulkDelete = useCallback(async (): Promise<BulkResult | null> => {
    const items = bulkDeletePending;
    setBulkDeletePending(null);
    return items ? deleteNow(items) : null;
  }, [bulkDeletePending, deleteNow]);
  const dismissBulkDelete = useCallback(() => setBulkDeletePending(null), []);

  // Flags.

  const handleBulkRestore = useCallback(async () => {
    const done = await notesRepo.restoreMany(selectedIds);
    clearSelection();
    await afterWrite();
    return done;
  }, [afterWrite, clearSelection, selectedIds]);

  const selectionAllStarred = allHave(selectedItems, (item) => item.starred === 1);
  const selectionAllArchived = allHave(selectedItems, (item) => item.archived === 1);
  const selectionAllLocked = allHave(selectedItems, (item) => item.locked === 1);
  const selectionAllProtected = allHave(selectedItems, (item) => item.pinProtected === 1);

  const handleBulkFavorite = useCallback(async () => {
    const done = await notesRepo.setStarredMany(selectedIds, !selectionAllStarred);
    await afterWrite();
    return done;
  }, [afterWrite, selectedIds, selectionAllStarred]);

  const handleBulkArchive = useCallback(async () => {
    const done = await notesRepo.setArchivedMany(selectedIds, !selectionAllArchived);
    clearSelection();
    await afterWrite();
    return done;
  }, [afterWrite, clearSelection, selectedIds, selectionAllArchived]);

  const handleBulkSetLocked = useCallback(
    async (value: boolean) => {
      const done = await notesRepo.setLockedMany(selectedIds, value);
      await afterWrite();
      return done;
    },
    [afterWrite, selectedIds],
  );

  const handleBulkSetPinProtected = useCallback(
    async (value: boolean): Promise<BulkResult> => {
      if (!value && !(await passGateFor(selectedItems, 'unlock'))) return { refused: 'pin' };
      const done = await notesRepo.setPinProtectedMany(selectedIds, value);
      await afterWrite();
      return { done, skipped: 0 };
    },
    [afterWrite, selectedIds, selectedItems],
  );

  const requestBulkUnprotect = useCallback(() => handleBulkSetPinProtected(false), [handleBulkSetPinProtected]);

  // Tags.

  const handleAddTagTo = useCallback(
    async (ids: readonly string[], tag: string) => {
      const done = await notesRepo.addTagMany(ids, tag);
      await afterWrite();
      return done;
    },
    [afterWrite],
  );

  const handleBulkAddTag = useCallback((tag: string) => handleAddTagTo(selectedIds, tag), [handleAddTagTo, selectedIds]);

  const handleRemoveTagFrom = useCallback(
    async (ids: readonly string[], tag: string) => {
      const result = await notesRepo.removeTag(ids, tag);
      const open = latest.current.openId;
      if (result.bodyChanged && open !== null && ids.includes(open)) listHooks().reloadOpenItem(open);
      await afterWrite();
      return result;
    },
    [afterWrite],
  );

  const handleMoveTo = useCallback(
    async (folderId: string | null) => {
      const done = await notesRepo.moveToFolder(selectedIds, folderId);
      await afterWrite();
      return done;
    },
    [afterWrite, selectedIds],
  );

  // Copies and exports.

  const handleBulkDuplicate = useCallback(async () => {
    const unlocked = selectedItems.filter((item) => item.locked !== 1).map((item) => item.id);
    const locked = selectedItems.filter((item) => item.locked === 1).map((item) => item.id);
    let done = await notesRepo.duplicateMany(unlocked);
    for (const id of locked) if (await notesRepo.duplicateNote(id)) done += 1;
    await afterWrite();
    return done;
  }, [afterWrite, selectedItems]);

  const exportAs = useCallback(
    async (format: ExportFormat): Promise<BulkResult> => {
      const exporter = listHooks().exportItems;
      if (!exporter) return { refused: 'unavailable' };
      const guarded = selectedItems.filter((item) => item.locked === 1 || item.pinProtected === 1).map(() => ({ pinProtected: 1 }));
      if (!(await passGateFor(guarded, 'export'))) return { refused: 'pin' };
      await exporter([...selectedItems], format);
      return { done: selectedItems.length, skipped: 0 };
    },
    [selectedItems],
  );

  return {
    selectionMode: selected.size > 0,
    selectedIds,
    selectionAllStarred,
    selectionAllArchived,
    selectionAllLocked,
    selectionAllProtected,
    clearSelection,
    deselectAll: clearSelection,
    toggleSelected,
    rangeSelect,
    selectAllVisible,
    handleRowClick,
    beginLongPress,
    cancelLongPress,
    bulkTrashPending,
    requestBulkTrash,
    requestTrash,
    executeBulkTrash,
    executeBulkDeleteForever,
    dismissBulkTrash,
    handleBulkRestore,
    bulkDeletePending,
    requestBulkDelete,
    executeBulkDelete,
    dismissBulkDelete,
    handleBulkFavorite,
    handleBulkArchive,
    handleBulkExport: () => exportAs('markdown'),
    handleBulkAddTag,
    handleAddTagTo,
    handleRemoveTagFrom,
    handleBulkSetLocked,
    handleBulkSetPinProtected,
    requestBulkUnprotect,
    handleBulkDuplicate,
    handleMoveTo,
    handleBulkExportHtml: () => exportAs('html'),
    handleBulkExportDocx: () => exportAs('docx'),
  };
}

export type ListSelection = ReturnType<typeof useListSelection>;
