// The reminder hook of the notes view: builds the sources from the items and settings, plans the
// coming alerts, rings them through the page's Notification and an in-app toast with Open and
// Snooze, and keeps the plan the lock screen rings from current.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import type { NoteRecord } from '../notes/noteRecord';
import { localDay } from '../syntax/days';
import {
  alertTexts, checkInSource, localMoment, nid, noteSources, planAlerts, planHorizon, splitAlertKey,
  type PlannedAlert, type ReminderSource, type TitleSettings,
} from './reminderPlan';
import {
  askNotificationPermission, notificationPermission, pageClock, pageLocal, pageSession, readCheckInSkipped, readCheckInTime, readShown,
  readSnoozes, readUnseen, sendNotification, setLockPlan, snooze, startRingLoop, writeShown, writeUnseen,
  type KeyValue, type Permission, type RingClock,
} from './reminderRuntime';

export type ReminderHookInput = {
  notes: readonly NoteRecord[];
  /** Items whose titles never show: PIN-protected or in a protected view. */
  isGated: (note: NoteRecord) => boolean;
  loaded: boolean;
  titleOf: (note: NoteRecord) => string;
  folderName: (folderId: string | null) => string | undefined;
  titles: TitleSettings;
  allDayTime?: string;
  /** Sources other features own: birthdays, vault expiry, medication doses, the overdue backup. */
  extraSources?: readonly ReminderSource[];
  checkInDone?: boolean;
  onOpen: (itemId: string, occurrence: string) => void;
  clock?: RingClock;
  store?: KeyValue;
  session?: KeyValue;
};

type Shown = { alert: PlannedAlert; title: string; body: string };

// What the settings and the lock read of the mounted hook.
type Status = { horizon: string | null; permission: Permission };
let status: Status = { horizon: null, permission: 'prompt' };
const statusListeners = new Set<() => void>();
function publishStatus(next: Partial<Status>): void {
  if ((next.horizon === undefined || next.horizon === status.horizon) && (next.permission === undefined || next.permission === status.permission)) return;
  status = { ...status, ...next };
  for (const listener of [...statusListeners]) listener();
}
const subscribeStatus = (listener: () => void) => {
  statusListeners.add(listener);
  return () => void statusListeners.delete(listener);
};

/** The plan date shown in the settings ("scheduled through") and the notification permission. */
export function useReminderStatus(): Status {
  return useSyncExternalStore(subscribeStatus, () => status, () => status);
}

const UNSEEN_EXEMPT = /^(check-in$|backup-overdue$|medication:|task:)/;

/** The mounted reminder engine; answers the in-app toast element. */
export function useReminders(input: ReminderHookInput): ReactElement | null {
  const { t, i18n } = useTranslation('shell');
  const clock = input.clock ?? pageClock;
  const store = input.store ?? pageLocal;
  const session = input.session ?? pageSession;
  const [shown, setShown] = useState<Shown | null>(null);
  // A visible page renders again, so the check-in's day follows the date.
  const [, setRevision] = useState(0);
  const latest = useRef(input);
  latest.current = input;

  const today = localDay(new Date(clock.now()));
  const sources = useMemo(() => {
    if (!input.loaded) return [];
    const context = { protectedViews: [], isGated: input.isGated, folderName: input.folderName, titleOf: input.titleOf };
    const built = input.notes.flatMap((note) => noteSources(note, context));
    const skipped = readCheckInSkipped(store) === today;
    const checkIn = checkInSource(readCheckInTime(store), input.checkInDone === true || skipped, today);
    return [...(checkIn ? [checkIn] : []), ...built, ...(input.extraSources ?? [])];
  }, [input.loaded, input.notes, input.isGated, input.folderName, input.titleOf, input.extraSources, input.checkInDone, store, today]);

  const byId = useMemo(() => new Map(sources.map((source) => [source.id, source])), [sources]);
  const textsOf = useCallback(
    (alert: PlannedAlert, titles: TitleSettings | null) => {
      const source = byId.get(alert.itemId);
      return source ? alertTexts(source, alert, titles, (key, values) => String(t(key, values)), i18n.language, clock.now()) : null;
    },
    [byId, t, i18n.language, clock],
  );

  const plan = useCallback(() => {
    const now = clock.now();
    const planned = planAlerts(sources, now, readSnoozes(store, now), { allDayTime: latest.current.allDayTime });
    setLockPlan(planned.flatMap((alert) => {
      const texts = textsOf(alert, null);
      return texts ? [{ key: alert.key, at: alert.at, itemId: alert.itemId, ...texts }] : [];
    }));
    // The plugin answers the permission after the page starts; each plan reads it again.
    publishStatus({ horizon: planHorizon(planned), permission: notificationPermission() });
    return planned;
  }, [sources, store, clock, textsOf]);

  const ring = useCallback(
    (alert: PlannedAlert) => {
      const now = clock.now();
      if (!UNSEEN_EXEMPT.test(alert.itemId)) writeUnseen(store, [...readUnseen(store, now), alert.itemId], now);
      const texts = textsOf(alert, latest.current.titles);
      if (!texts) return;
      sendNotification(texts.title, texts.body, alert.nid);
      writeShown(session, { key: alert.key, itemId: alert.itemId, at: alert.at });
      setShown({ alert, ...texts });
    },
    [clock, store, session, textsOf],
  );

  const loopRef = useRef<{ replan: () => void } | null>(null);
  useEffect(() => {
    if (!input.loaded) return;
    const now = clock.now();
    // Items gone since drop out of the unseen list.
    const unseen = readUnseen(store, now);
    const kept = unseen.filter((id) => byId.has(id));
    if (kept.length !== unseen.length) writeUnseen(store, kept, now);
    const loop = startRingLoop({ plan, store, ring, clock });
    loopRef.current = loop;
    return () => {
      loop.stop();
      loopRef.current = null;
    };
  }, [input.loaded, plan, ring, store, clock, byId]);

  // After a reload within a day, the last reminder shown comes back unless it no longer applies.
  const restored = useRef(false);
  useEffect(() => {
    if (!input.loaded || restored.current) return;
    restored.current = true;
    const now = clock.now();
    const last = readShown(session, now);
    const place = last ? splitAlertKey(last.key) : null;
    const source = last ? byId.get(last.itemId) : undefined;
    if (!last || !place || !source || source.schedule.repeat?.skip?.includes(place.occurrence)) return;
    if (source.kind === 'checkIn' && place.occurrence < localDay(new Date(now))) return;
    const alert: PlannedAlert = {
      key: last.key, nid: nid(last.key), itemId: last.itemId, occurrence: place.occurrence, at: last.at,
      startsAt: localMoment(place.occurrence, source.schedule.time ?? '00:00'),
    };
    const texts = textsOf(alert, latest.current.titles);
    if (texts) setShown({ alert, ...texts });
  }, [input.loaded, byId, session, clock, textsOf]);

  useEffect(() => {
    const refresh = () => {
      if (document.visibilityState !== 'visible') return;
      publishStatus({ permission: notificationPermission() });
      setRevision((value) => value + 1);
    };
    publishStatus({ permission: notificationPermission() });
    document.addEventListener('visibilitychange', refresh);
    return () => document.removeEventListener('visibilitychange', refresh);
  }, []);

  if (!shown) return null;
  const { alert } = shown;
  const close = () => setShown(null);
  return (
    <div className="zq-reminder-toast" role="alertdialog" aria-label={shown.title} data-reminder-key={alert.key}>
      <div className="zq-reminder-toast-text">
        <strong>{shown.title}</strong>
        {shown.body && <span>{shown.body}</span>}
      </div>
      <div className="zq-reminder-toast-actions">
        <button
          type="button"
          onClick={() => {
            const now = clock.now();
            writeUnseen(store, readUnseen(store, now).filter((id) => id !== alert.itemId), now);
            setShown(null);
            latest.current.onOpen(alert.itemId, alert.occurrence);
          }}
        >
          {t('reminders.open')}
        </button>
        <button
          type="button"
          onClick={() => {
            snooze(store, alert.key, clock.now());
            setShown(null);
            loopRef.current?.replan();
          }}
        >
          {t('reminders.snooze')}
        </button>
        <button type="button" aria-label={t('reminders.dismiss')} onClick={close}>
          ×
        </button>
      </div>
    </div>
  );
}

/**
 * The notification permission control and the plan date: shown while either needs saying (the
 * permission not yet granted, or a full plan).
 */
export function ReminderSettings({ always = false }: { always?: boolean } = {}): ReactElement | null {
  const { t, i18n } = useTranslation('shell');
  const { horizon, permission } = useReminderStatus();
  const [, setAsked] = useState(0);
  const date = horizon
    ? new Intl.DateTimeFormat(i18n.language, { dateStyle: 'medium' }).format(new Date(Number(horizon.slice(0, 4)), Number(horizon.slice(5, 7)) - 1, Number(horizon.slice(8, 10))))
    : null;
  if (!always && permission === 'granted' && date === null) return null;
  return (
    <div className="zq-reminder-settings">
      <p>{t('reminders.ringsHere')}</p>
      {permission === 'denied' ? (
        <p role="note">{t('reminders.blocked')}</p>
      ) : (
        <button
          type="button"
          disabled={permission === 'granted'}
          onClick={() => void askNotificationPermission(pageLocal).then((next) => {
            publishStatus({ permission: next });
            setAsked((value) => value + 1);
          })}
        >
          {permission === 'granted' ? t('reminders.allowed') : t('reminders.allow')}
        </button>
      )}
      {date && <p data-reminder-horizon={horizon}>{t('reminders.scheduledThrough', { date })}</p>}
    </div>
  );
}
