// The notes view's reminders: what the engine needs from the view (items, protected views, folder
// names, title settings, medications, the automatic backup) and where Open leads.

import { useCallback, useEffect, useMemo, useRef, type ReactElement } from 'react';
import { onLockEngaging } from '../account/signInLayer';
import { PERIOD_MS } from '../backup/autoBackupPlan';
import { CONFIG_KEY, readConfig } from '../backup/autoBackupState';
import { OPEN_AUTOMATIC_BACKUP_EVENT } from '../backup/backupEvents';
import { backupSource, birthdaySources, medicationSources, vaultExpirySources, type ReminderSource } from '../calendar/reminderPlan';
import { keepLockedPlan, readMedicationReminders } from '../calendar/reminderRuntime';
import { useReminders } from '../calendar/useReminders';
import type { NoteRecord } from '../notes/noteRecord';
import type { UserSettings } from '../settings/userSettings';
import { localDay } from '../syntax/days';
import { doseTakenOn, journalDayLogs, type Medication } from '../trackers/medicationSchedule';
import { isVaultType } from '../vault/bodies';
import { isGuarded } from './pinGate';

/** The note a task-line source belongs to ("task:" + note id + ":" + hash + "|" + index). */
export function reminderNoteId(itemId: string): string | null {
  if (itemId === 'check-in' || itemId === 'backup-overdue' || itemId.startsWith('medication:')) return null;
  if (!itemId.startsWith('task:')) return itemId;
  const rest = itemId.slice('task:'.length);
  const end = rest.lastIndexOf(':');
  return end > 0 ? rest.slice(0, end) : null;
}

function overdueBackup(): ReminderSource | null {
  try {
    const config = readConfig(window.localStorage.getItem(CONFIG_KEY), false);
    if (!config.on || !config.notify || config.lastGood === undefined) return null;
    return backupSource(config.lastGood, PERIOD_MS[config.period]);
  } catch {
    return null; // an unreadable configuration rings nothing
  }
}

// Journal entries (taken doses), contacts (birthdays) and vault items (expiry) feed the extra
// sources; a save elsewhere leaves this list the same array, so the sources are not read again.
function useSourceItems(items: readonly NoteRecord[]): readonly NoteRecord[] {
  const previous = useRef<readonly NoteRecord[]>([]);
  return useMemo(() => {
    const next = items.filter((item) => item.type === 'journal' || item.type === 'contact' || isVaultType(item.type));
    const before = previous.current;
    if (next.length === before.length && next.every((item, index) => item === before[index])) return before;
    previous.current = next;
    return next;
  }, [items]);
}

export function useNotesViewReminders(options: {
  items: readonly NoteRecord[];
  loaded: boolean;
  settings: UserSettings;
  untitled: string;
  open: (id: string) => void;
  /** Opens today's journal entry, making it when there is none: where check-in and dose alerts lead. */
  openToday?: () => void;
}): ReactElement | null {
  const { items, loaded, settings, untitled, open, openToday } = options;
  const protectedViews = settings.protectedViews;
  const folders = settings.folders;
  const isGated = useCallback((note: NoteRecord) => isGuarded(note, protectedViews), [protectedViews]);
  const folderName = useCallback((id: string | null) => (id === null ? undefined : folders.find((folder) => folder.id === id)?.name), [folders]);
  const titleOf = useCallback((note: NoteRecord) => (note.title.trim() === '' ? untitled : note.title), [untitled]);
  const medications = settings.medications;
  const { alertBirthday, alertVaultExpiry } = settings.calendar;
  const sourceItems = useSourceItems(items);
  // Read at each render, so the first render of a new day plans that day's doses.
  const today = localDay(new Date());
  const extraSources = useMemo(() => {
    if (!loaded) return [];
    const context = { protectedViews, isGated, folderName, titleOf };
    const taken = doseTakenOn(journalDayLogs(sourceItems));
    const doses = medicationSources(medications as Medication[], readMedicationReminders(window.localStorage), today, taken);
    const backup = overdueBackup();
    return [
      ...doses, ...(backup ? [backup] : []),
      ...birthdaySources(sourceItems, alertBirthday, context), ...vaultExpirySources(sourceItems, alertVaultExpiry, context),
    ];
  }, [loaded, sourceItems, today, medications, alertBirthday, alertVaultExpiry, protectedViews, isGated, folderName, titleOf]);
  const onOpen = useCallback(
    (itemId: string) => {
      if (itemId === 'backup-overdue') {
        window.dispatchEvent(new Event(OPEN_AUTOMATIC_BACKUP_EVENT));
        return;
      }
      if (openToday && (itemId === 'check-in' || itemId.startsWith('medication:'))) {
        openToday();
        return;
      }
      const id = reminderNoteId(itemId);
      if (id !== null && items.some((item) => item.id === id)) open(id);
    },
    [items, open, openToday],
  );
  // Reminders keep ringing on the lock screen from the plan of the moment the lock engages.
  useEffect(() => onLockEngaging(() => keepLockedPlan()), []);
  return useReminders({
    notes: items, isGated, loaded, titleOf, folderName, extraSources, onOpen,
    titles: settings.calendar, allDayTime: settings.calendar.alertAllDay?.at,
  });
}
