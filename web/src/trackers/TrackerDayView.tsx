// The trackers of one journal entry above its text: mood, the habit list and the day's doses. Every
// change is written into the stored entry inside one transaction, so values another window or a
// sync wrote in between are kept.
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { updateNoteWith } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { useJournalEntries } from './useJournalEntries';
import { useSettingsRecord } from '../settings/panes/useSettingsRecord';
import { clockOf, logAsNeeded, lowSupply, markTaken, setDoseStatus, toggleSkipReason, SKIP_REASONS, asNeededCount } from './doseLogging';
import { habitLabel, type CustomHabit } from './factorsAndHabits';
import {
  groupDoses, journalDayLogs, medicationsForDay, remainingSupply, splitColumns, type Medication, type MedicationLog,
} from './medicationSchedule';
import { BuiltinFields, CustomFields } from './TrackerFields';
import { entryDay, liveMedications, seriesRegistry } from './wellnessRange';
import { moodDirection, valueTone, type Tone } from './wellnessTones';
import './trackers.css';

type Trackers = Record<string, unknown>;
// Trackers with rows of their own here rather than among the built-in fields.
const SHOWN_APART = new Set(['mood', 'habits', 'medication']);

export function TrackerDayView({ item, readOnly, onChanged }: { item: NoteRecord; readOnly: boolean; onChanged: () => void }) {
  const { t } = useTranslation('trackers');
  const { settings } = useSettingsRecord();
  const entries = useJournalEntries();
  const [failed, setFailed] = useState(false);
  const values: Trackers = useMemo(() => item.trackers ?? {}, [item.trackers]);
  const day = entryDay(item);
  const logs = (Array.isArray(values.medications) ? values.medications : []) as MedicationLog[];
  const medications = useMemo(() => liveMedications(settings.medications), [settings.medications]);
  const dayLogs = useMemo(() => journalDayLogs(entries ?? []), [entries]);
  // Other journal days newest first, for counters' running totals and the last logged values.
  const history = useMemo(
    () =>
      (entries ?? [])
        .filter((entry) => entry.id !== item.id && entry.trashed !== 1 && entry.deleted !== 1)
        .map((entry) => ({ ...(entry.trackers ?? {}), journalDate: entryDay(entry) }))
        .sort((a, b) => (a.journalDate < b.journalDate ? 1 : a.journalDate > b.journalDate ? -1 : 0)),
    [entries, item.id],
  );
  const clock = clockOf();

  const write = (change: (stored: Trackers) => Trackers) => {
    setFailed(false);
    void updateNoteWith(item.id, (stored) => ({ trackers: change({ ...(stored.trackers ?? {}) }) }))
      .then((patch) => {
        if (patch) onChanged();
        else setFailed(true);
      })
      .catch(() => setFailed(true));
  };
  const writeLogs = (change: (logs: MedicationLog[]) => MedicationLog[]) =>
    write((stored) => {
      const next = change((Array.isArray(stored.medications) ? stored.medications : []) as MedicationLog[]);
      if (next.length === 0) delete stored.medications;
      else stored.medications = next;
      return stored;
    });

  // A value's tone against the other journal days: built-in numbers by their better direction,
  // yes/no and custom trackers by how they go with mood.
  const toneOf = useMemo(() => {
    const days = [...history].reverse().map((data) => ({ date: data.journalDate, data }));
    const registry = seriesRegistry({ trackerSettings: settings.trackerSettings, medications: [], customHabits: settings.customHabits as unknown as CustomHabit[] });
    const byId = new Map(registry.map((series) => [series.id, series]));
    const bounds = days.length === 0 ? null : { start: days[0]!.date, end: days.at(-1)!.date };
    return (id: string): Tone => {
      const series = byId.get(id);
      if (!series || !bounds) return 'neutral';
      const points = days.map((entry) => ({ value: series.read(entry.data, entry.date) }));
      const direction = series.source === 'builtin' && series.kind !== 'yesno' ? 0 : moodDirection(days, series, byId.get('mood'), bounds);
      return valueTone(series, series.read(values, day), points, direction);
    };
  }, [history, settings.trackerSettings, settings.customHabits, values, day]);
  const mood = typeof values.mood === 'number' ? values.mood : null;
  const habits = (values.habits && typeof values.habits === 'object' ? values.habits : {}) as Record<string, boolean>;
  const habitIds = settings.trackerSettings.habits;
  const customHabits = settings.customHabits as unknown as CustomHabit[];
  const active = settings.trackerSettings.activeBuiltins;
  const list = medicationsForDay(medications, logs, day, dayLogs, clock.today);
  const columns = splitColumns(groupDoses(list));
  const asNeeded = list.filter((entry) => entry.asNeeded);
  const statusOf = (logId: string) => logs.find((log) => log.medicationId === logId);

  return (
    <section className="zq-tracker-day" aria-label={t('day.title')} data-journal-day={day}>
      {active.includes('mood') && (
        <div className="zq-tracker-row" role="group" aria-label={t('day.mood')} data-tracker="mood" data-tone={toneOf('mood')}>
          <span className="zq-tracker-label">{t('day.mood')}</span>
          {Array.from({ length: 10 }, (_, n) => n + 1).map((value) => (
            <button
              key={value}
              type="button"
              className="zq-tracker-chip"
              aria-pressed={mood === value}
              disabled={readOnly}
              data-mood={value}
              onClick={() =>
                write((stored) => {
                  if (stored.mood === value) delete stored.mood;
                  else stored.mood = value;
                  return stored;
                })
              }
            >
              {value}
            </button>
          ))}
        </div>
      )}
      <BuiltinFields values={values} write={write} readOnly={readOnly} toneOf={toneOf} active={active.filter((id) => !SHOWN_APART.has(id))} />
      {habitIds.length > 0 && (
        <div className="zq-tracker-row" role="group" aria-label={t('day.habits')}>
          <span className="zq-tracker-label">{t('day.habits')}</span>
          {habitIds.map((id) => {
            const label = habitLabel(id, customHabits, (key) => t(key));
            return (
              <span key={id} className="zq-tracker-habit" data-habit={id}>
                <span>{label}</span>
                {[true, false].map((answer) => (
                  <button
                    key={String(answer)}
                    type="button"
                    className="zq-tracker-chip"
                    aria-pressed={habits[id] === answer}
                    aria-label={`${label}: ${t(answer ? 'day.yes' : 'day.no')}`}
                    disabled={readOnly}
                    onClick={() =>
                      write((stored) => {
                        const map = { ...((stored.habits && typeof stored.habits === 'object' ? stored.habits : {}) as Record<string, boolean>) };
                        if (map[id] === answer) delete map[id];
                        else map[id] = answer;
                        if (Object.keys(map).length === 0) delete stored.habits;
                        else stored.habits = map;
                        return stored;
                      })
                    }
                  >
                    {t(answer ? 'day.yes' : 'day.no')}
                  </button>
                ))}
              </span>
            );
          })}
        </div>
      )}
      <CustomFields values={values} write={write} readOnly={readOnly} toneOf={toneOf} history={history} day={day} />
      {active.includes('medication') && list.length > 0 && (
        <div className="zq-tracker-meds" role="group" aria-label={t('day.medications')}>
          <span className="zq-tracker-label">{t('day.medications')}</span>
          <div className="zq-tracker-columns">
            {columns.map((column, index) => (
              <div key={index} className="zq-tracker-column">
                {column.map(({ group, rows }) => (
                  <div key={group} className="zq-tracker-group" data-dose-group={group}>
                    <div className="zq-tracker-group-head">
                      <span>{t(`groups.${group}`)}</span>
                      <button type="button" className="zq-link-button" disabled={readOnly} onClick={() => writeLogs((current) => markTaken(current, rows.map((row) => row.logId), day, clockOf()))}>
                        {t('day.markGroupTaken')}
                      </button>
                    </div>
                    {rows.map((row) => {
                      const log = statusOf(row.logId);
                      const name = String(row.medication.name ?? '');
                      return (
                        <div key={row.logId} className="zq-tracker-dose" data-dose={row.logId} data-status={log?.status ?? ''}>
                          <span className="zq-tracker-dose-name">
                            {name}
                            {row.dose.time ? ` · ${row.dose.time}` : ''}
                            {row.dose.amount !== 1 ? ` · ×${row.dose.amount}` : ''}
                            {log?.at ? ` · ${log.at}` : ''}
                          </span>
                          {(['taken', 'skipped'] as const).map((status) => (
                            <button
                              key={status}
                              type="button"
                              className="zq-tracker-chip"
                              aria-pressed={log?.status === status}
                              aria-label={`${name}: ${t(`day.${status}`)}`}
                              disabled={readOnly}
                              onClick={() => writeLogs((current) => setDoseStatus(current, row.logId, status, day, clockOf()))}
                            >
                              {t(`day.${status}`)}
                            </button>
                          ))}
                          {log?.status === 'skipped' && (
                            <select
                              aria-label={t('day.reason')}
                              value={log.reason ?? ''}
                              disabled={readOnly}
                              onChange={(event) => {
                                const reason = (event.target.value || log.reason) as (typeof SKIP_REASONS)[number] | undefined;
                                if (reason) writeLogs((current) => toggleSkipReason(current, row.logId, reason, clockOf()));
                              }}
                            >
                              <option value="">{t('day.reason')}</option>
                              {SKIP_REASONS.map((reason) => (
                                <option key={reason} value={reason}>
                                  {t(`skip.${reason}`)}
                                </option>
                              ))}
                            </select>
                          )}
                        </div>
                      );
                    })}
                  </div>
                ))}
              </div>
            ))}
          </div>
          {asNeeded.map(({ medication }) => (
            <div key={medication.id} className="zq-tracker-dose" data-as-needed={medication.id}>
              <span className="zq-tracker-dose-name">
                {String(medication.name ?? '')} · {t('day.asNeeded')} · {asNeededCount(logs, medication.id)}
              </span>
              <button type="button" className="zq-tracker-chip" disabled={readOnly} onClick={() => writeLogs((current) => logAsNeeded(current, medication.id, day, clockOf()))}>
                {t('day.tookOne')}
              </button>
            </div>
          ))}
          <LowSupplyNotes medications={list.map((entry) => entry.medication)} dayLogs={dayLogs} day={day} />
        </div>
      )}
      {failed && (
        <p role="alert" className="zq-hint">
          {t('day.saveFailed')}
        </p>
      )}
    </section>
  );
}

function LowSupplyNotes({ medications, dayLogs, day }: { medications: Medication[]; dayLogs: ReturnType<typeof journalDayLogs>; day: string }) {
  const { t } = useTranslation('trackers');
  const notes = medications
    .map((medication) => ({ medication, warning: lowSupply(medication, remainingSupply(medication, dayLogs), day) }))
    .filter((entry) => entry.warning !== null);
  return (
    <>
      {notes.map(({ medication, warning }) => (
        <p key={medication.id} className="zq-hint zq-tracker-low" data-low-supply={medication.id}>
          {warning!.key === 'medication.lowSupplyOn'
            ? t('medication.lowSupplyOn', { name: String(medication.name ?? ''), days: warning!.days, day: warning!.day })
            : t('medication.lowSupply', { name: String(medication.name ?? ''), days: warning!.days })}
        </p>
      ))}
    </>
  );
}

