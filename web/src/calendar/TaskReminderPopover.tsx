// The reminder popover of a task line: quick days, start and due dates, the alert time (and another
// day), the repetition, and Remove. It edits a `ReminderSpec` and hands back the token to write.

import { useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { daysBetween, isValidDay, isValidTime, localDay } from '../syntax/days';
import { parseReminderBody, readReminder, reminderDayPicks, reminderToken, type ReminderSpec, type RepeatRule, type RepeatUnit } from '../syntax/reminders';

type RepeatChoice = 'none' | 'daily' | 'weekdays' | 'weekly' | 'monthly' | 'yearly' | 'custom';
const PRESETS: Record<Exclude<RepeatChoice, 'none' | 'custom'>, RepeatRule> = {
  daily: { mode: 'schedule', interval: 1, unit: 'd' },
  weekdays: { mode: 'schedule', interval: 1, unit: 'w', weekdays: [1, 2, 3, 4, 5] },
  weekly: { mode: 'schedule', interval: 1, unit: 'w' },
  monthly: { mode: 'schedule', interval: 1, unit: 'm' },
  yearly: { mode: 'schedule', interval: 1, unit: 'y' },
};

function choiceOf(rule: RepeatRule | undefined): RepeatChoice {
  if (!rule) return 'none';
  for (const [name, preset] of Object.entries(PRESETS)) {
    if (preset.mode === rule.mode && preset.interval === rule.interval && preset.unit === rule.unit && (preset.weekdays ?? []).join() === (rule.weekdays ?? []).join()) {
      return name as RepeatChoice;
    }
  }
  return 'custom';
}

/**
 * The reminder the form's fields describe, or null while they do not make a valid one (a start
 * after the due day, more than 366 days apart, a bad time). The token writer keeps the rules.
 */
export function reminderFromFields(fields: { start: string; day: string; time: string; alertDay: string; repeat: RepeatRule | null }): ReminderSpec | null {
  if (!isValidDay(fields.day)) return null;
  const spec: ReminderSpec = { day: fields.day };
  if (fields.start !== '') {
    // The token writer would drop a start it cannot keep; the form refuses it instead of losing it.
    if (!isValidDay(fields.start)) return null;
    const span = daysBetween(fields.start, fields.day);
    if (span <= 0 || span > 366) return null;
    spec.start = fields.start;
  }
  if (fields.time !== '') {
    if (!isValidTime(fields.time)) return null;
    spec.time = fields.time;
    if (fields.alertDay !== '' && fields.alertDay !== fields.day) spec.alertDay = fields.alertDay;
  }
  if (fields.repeat) spec.repeat = fields.repeat;
  // Reading the written token back is the one check of every rule.
  const token = reminderToken(spec);
  return parseReminderBody(token.slice(':remind['.length, -1));
}

export type TaskReminderPopoverProps = {
  /** The line's current token, or null. */
  current: string | null;
  /** The default alert time: the all-day alert's time in the calendar settings, else 09:00. */
  defaultTime?: string;
  now?: Date;
  /** The token to write, or null to remove the reminder. */
  onSave: (token: string | null) => void;
  onClose: () => void;
};

export function TaskReminderPopover({ current, defaultTime, now = new Date(), onSave, onClose }: TaskReminderPopoverProps): ReactElement {
  const { t, i18n } = useTranslation('shell');
  const existing = current ? readReminder(current) : null;
  const alertDefault = defaultTime && isValidTime(defaultTime) ? defaultTime : '09:00';
  const [day, setDay] = useState(existing?.day ?? localDay(now));
  const [start, setStart] = useState(existing?.start ?? '');
  const [time, setTime] = useState(existing?.time ?? '');
  const [alertDay, setAlertDay] = useState(existing?.alertDay ?? '');
  const [choice, setChoice] = useState<RepeatChoice>(choiceOf(existing?.repeat));
  const [custom, setCustom] = useState<RepeatRule>(existing?.repeat && choiceOf(existing.repeat) === 'custom' ? existing.repeat : { mode: 'schedule', interval: 2, unit: 'w' });
  const repeat = choice === 'none' ? null : choice === 'custom' ? custom : PRESETS[choice];
  const spec = reminderFromFields({ start, day, time, alertDay, repeat });
  const weekdayNames = [0, 1, 2, 3, 4, 5, 6].map((index) => new Intl.DateTimeFormat(i18n.language, { weekday: 'short' }).format(new Date(2024, 0, 7 + index)));

  return (
    <div className="zq-task-reminder-popover" role="dialog" aria-label={t('reminders.popover.title')}>
      <div className="zq-task-reminder-quick">
        {reminderDayPicks(now).map((pick) => (
          <button key={pick.key} type="button" onClick={() => setDay(pick.day)}>
            {t(`reminders.popover.${pick.key}`)}
          </button>
        ))}
      </div>
      <label>
        {t('reminders.popover.start')}
        <input type="date" value={start} max={day} onChange={(event) => setStart(event.target.value)} />
      </label>
      <label>
        {t('reminders.popover.due')}
        <input type="date" value={day} onChange={(event) => setDay(event.target.value)} />
      </label>
      <label>
        {t('reminders.popover.alert')}
        <input type="time" value={time} onFocus={() => time === '' && setTime(alertDefault)} onChange={(event) => setTime(event.target.value)} />
      </label>
      {time !== '' && (
        <label>
          {t('reminders.popover.alertDay')}
          <input type="date" value={alertDay} onChange={(event) => setAlertDay(event.target.value)} />
        </label>
      )}
      <label>
        {t('reminders.popover.repeat')}
        <select value={choice} onChange={(event) => setChoice(event.target.value as RepeatChoice)}>
          {(['none', 'daily', 'weekdays', 'weekly', 'monthly', 'yearly', 'custom'] as const).map((name) => (
            <option key={name} value={name}>
              {t(`reminders.popover.${name}`)}
            </option>
          ))}
        </select>
      </label>
      {choice === 'custom' && (
        <fieldset>
          <select aria-label={t('reminders.popover.custom')} value={custom.mode} onChange={(event) => setCustom({ ...custom, mode: event.target.value as RepeatRule['mode'] })}>
            <option value="after">{t('reminders.popover.afterCompletion')}</option>
            <option value="schedule">{t('reminders.popover.onSchedule')}</option>
          </select>
          <input
            type="number"
            min={1}
            max={999}
            aria-label={t('reminders.popover.interval')}
            value={custom.interval}
            onChange={(event) => setCustom({ ...custom, interval: Math.min(999, Math.max(1, Math.floor(Number(event.target.value) || 1))) })}
          />
          <select aria-label={t('reminders.popover.unit')} value={custom.unit} onChange={(event) => setCustom({ ...custom, unit: event.target.value as RepeatUnit })}>
            {(['d', 'w', 'm', 'y'] as const).map((unit) => (
              <option key={unit} value={unit}>
                {t(`reminders.popover.units.${unit}`)}
              </option>
            ))}
          </select>
          {custom.unit === 'w' && custom.mode === 'schedule' &&
            weekdayNames.map((name, index) => (
              <label key={name}>
                <input
                  type="checkbox"
                  checked={custom.weekdays?.includes(index) ?? false}
                  onChange={(event) => {
                    const days = new Set(custom.weekdays ?? []);
                    if (event.target.checked) days.add(index);
                    else days.delete(index);
                    setCustom({ ...custom, weekdays: [...days].sort((a, b) => a - b) });
                  }}
                />
                {name}
              </label>
            ))}
        </fieldset>
      )}
      <div className="zq-task-reminder-actions">
        {existing && (
          <button type="button" onClick={() => onSave(null)}>
            {t('reminders.popover.remove')}
          </button>
        )}
        <button type="button" onClick={onClose}>
          {t('reminders.popover.cancel')}
        </button>
        <button type="button" disabled={spec === null} onClick={() => spec && onSave(reminderToken(spec))}>
          {t('reminders.popover.save')}
        </button>
      </div>
    </div>
  );
}
