// The settings window's Calendar category: a "General" tab with the calendar preferences, the
// subscribed calendars and the reminders of this device, a "Date & Time" tab with the date sheet
// and, where the window is given it, a "Quick events" tab with the quick switcher's events guide.

import { lazy, Suspense, useEffect, useId, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { alertLabel } from '../../calendar/calendarEditing';
import { chooseDays, DAY_CHOICES, HALF_HOURS, setReminderTitles, TIMED_CHOICES, TITLE_KINDS, timeToReport, toggleTitleKind, VAULT_DAY_CHOICES } from '../../calendar/calendarSettings';
import { ReminderSettings } from '../../calendar/useReminders';
import { intlLocale } from '../../i18n/locales';
import { weekStartOf } from '../../templates/templateEngine';
import { SwitchRow } from '../../ui/Presentational';
import { ConfirmButton } from '../../ui/twoStepConfirm';
import DateSheet from '../DateSheet';
import type { DateSettings } from '../dateSettings';
import { normalizeCalendarPrefs, type AlertAt, type CalendarPrefs } from '../pagePrefs';
import { loadLocalSettings, onSettingsChanged, updateSettings } from '../settingsStore';
import type { UserSettings } from '../userSettings';

const WebcalPanel = lazy(() => import('../../import/WebcalPanel'));

export type DateTab = 'calendar' | 'format' | 'vedud';
// The tab last chosen, kept while the page lives so the window opens where it was left.
let rememberedTab: DateTab | null = null;

function useSettings(): UserSettings {
  const [settings, setSettings] = useState(loadLocalSettings);
  useEffect(() => onSettingsChanged(() => setSettings(loadLocalSettings())), []);
  return settings;
}

/** `vedud`: the quick-events guide; without it the pane has no such tab and a request for it shows "General". */
export function DateTimePane({ initialTab, vedud }: { initialTab?: string; vedud?: ReactElement }) {
  const { t } = useTranslation('settings');
  const tabs: readonly DateTab[] = vedud ? ['calendar', 'format', 'vedud'] : ['calendar', 'format'];
  const [tab, setTab] = useState<DateTab>(() => {
    const asked = tabs.find((id) => id !== 'calendar' && id === initialTab);
    return asked ?? (rememberedTab && tabs.includes(rememberedTab) ? rememberedTab : 'calendar');
  });
  const settings = useSettings();
  const choose = (next: DateTab) => {
    rememberedTab = next;
    setTab(next);
  };
  const dates: DateSettings = {
    dateOrder: settings.dateOrder, clock: settings.clock, measurementUnits: settings.measurementUnits,
    journalTitleFormat: settings.journalTitleFormat, journalTitlePattern: settings.journalTitlePattern, journalTitleSuffix: settings.journalTitleSuffix,
  };
  return (
    <div className="zq-date-pane">
      <div role="tablist" className="zq-cal-views">
        {tabs.map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} data-setting={`date.${id}`} onClick={() => choose(id)}>
            {t(`calendarPane.tabs.${id}`)}
          </button>
        ))}
      </div>
      {tab === 'vedud' && vedud ? (
        vedud
      ) : tab === 'calendar' ? (
        <CalendarSettings
          value={settings.calendar}
          onChange={(calendar) => updateSettings((current) => ({ ...current, calendar }))}
          weekStart={settings.weekStart}
          onWeekStartChange={(weekStart) => updateSettings((current) => ({ ...current, weekStart }))}
          appLockEnabled={settings.appLockEnabled}
        />
      ) : (
        <DateSheet embedded value={dates} onChange={(patch) => updateSettings((current) => ({ ...current, ...patch }))} onClose={() => choose('calendar')} />
      )}
    </div>
  );
}

/** A time field that also offers the half-hour steps; it reports "HH:MM" for readable text that changes the value. */
export function TimeInput({ value, label, onCommit }: { value: string; label: string; onCommit: (time: string) => void }) {
  const list = useId();
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <>
      <input
        className="zq-input zq-time-input"
        aria-label={label}
        list={list}
        value={text}
        inputMode="numeric"
        onChange={(event) => {
          setText(event.target.value);
          const time = timeToReport(event.target.value, value);
          if (time) onCommit(time);
        }}
        onBlur={() => setText(value)}
      />
      <datalist id={list}>
        {HALF_HOURS.map((time) => (
          <option key={time} value={time} />
        ))}
      </datalist>
    </>
  );
}

type CalendarSettingsProps = {
  value: CalendarPrefs;
  onChange: (next: CalendarPrefs) => void;
  weekStart: UserSettings['weekStart'];
  onWeekStartChange: (next: UserSettings['weekStart']) => void;
  appLockEnabled: boolean;
};

const WEEK_DAYS = { mon: 1, sun: 0, sat: 6 } as const;

export function CalendarSettings({ value, onChange, weekStart, onWeekStartChange, appLockEnabled }: CalendarSettingsProps) {
  const { t, i18n } = useTranslation('settings');
  const locale = intlLocale(i18n.language);
  const dayName = (day: number) => new Intl.DateTimeFormat(locale, { weekday: 'long', timeZone: 'UTC' }).format(new Date(Date.UTC(2023, 0, 1 + day)));
  const set = (patch: Partial<CalendarPrefs>) => onChange({ ...value, ...patch });
  const minuteLabel = (minutes: number) => alertLabel({ before: minutes }, i18n.t.bind(i18n), locale);
  const dayLabel = (days: number) => (days === 0 ? t('calendarPane.onTheDay') : t('calendarPane.daysBefore', { count: days }));

  const dayAlert = (field: 'alertAllDay' | 'alertBirthday' | 'alertVaultExpiry', label: string, choices: readonly number[]) => {
    const current = value[field];
    return (
      <div className="zq-row" data-setting={`calendar.${field}`}>
        <span>{label}</span>
        <select
          className="zq-input"
          aria-label={label}
          value={current === null ? 'none' : String(current.days)}
          onChange={(event) => set({ [field]: chooseDays(current, event.target.value === 'none' ? null : Number(event.target.value)) } as Partial<CalendarPrefs>)}
        >
          <option value="none">{t('calendarPane.none')}</option>
          {choices.map((days) => (
            <option key={days} value={days}>
              {dayLabel(days)}
            </option>
          ))}
        </select>
        {current ? (
          <>
            <span>{t('calendarPane.at')}</span>
            <TimeInput value={current.at} label={`${label} ${t('calendarPane.at')}`} onCommit={(at) => set({ [field]: { ...current, at } as AlertAt } as Partial<CalendarPrefs>)} />
          </>
        ) : null}
      </div>
    );
  };

  return (
    <div className="zq-calendar-settings" data-calendar-settings="">
      <section data-setting="calendar.feeds">
        <h3>{t('calendarPane.feeds')}</h3>
        <Suspense fallback={null}>
          <WebcalPanel t={i18n.t.bind(i18n)} />
        </Suspense>
      </section>
      <section>
        <h3>{t('calendarPane.view')}</h3>
        <div className="zq-row" data-setting="calendar.weekStart">
          <div className="zq-row-text">
            <span>{t('calendarPane.weekStart')}</span>
            <p className="zq-hint">{t('calendarPane.weekStartHelp', { day: dayName(weekStartOf(locale)) })}</p>
          </div>
          <select className="zq-input" aria-label={t('calendarPane.weekStart')} value={weekStart} onChange={(event) => onWeekStartChange(event.target.value as UserSettings['weekStart'])}>
            <option value="auto">{t('calendarPane.automatic')}</option>
            {(['mon', 'sun', 'sat'] as const).map((day) => (
              <option key={day} value={day}>
                {dayName(WEEK_DAYS[day])}
              </option>
            ))}
          </select>
        </div>
        <div className="zq-row" data-setting="calendar.hours">
          <div className="zq-row-text">
            <span>{t('calendarPane.hours')}</span>
            <p className="zq-hint">{t('calendarPane.hoursHelp')}</p>
          </div>
          <TimeInput value={value.hourStart} label={t('calendarPane.hours')} onCommit={(hourStart) => set({ hourStart })} />
        </div>
        <SwitchRow setting="calendar.weekNumbers" label={t('calendarPane.weekNumbers')} description={t('calendarPane.weekNumbersHelp')} checked={value.weekNumbers} onChange={(weekNumbers) => set({ weekNumbers })} />
      </section>
      <section>
        <h3>{t('calendarPane.reminders')}</h3>
        <div data-setting="calendar.where">
          <h4>{t('calendarPane.where')}</h4>
          <ReminderSettings always />
        </div>
        <SwitchRow setting="calendar.reminderTitles" label={t('calendarPane.titles')} description={t('calendarPane.titlesHelp')} checked={value.reminderTitles} onChange={(on) => onChange(setReminderTitles(value, on))} />
        {value.reminderTitles ? (
          <fieldset className="zq-title-kinds" data-title-kinds="">
            <legend>{t('calendarPane.titlesFor')}</legend>
            {TITLE_KINDS.map((kind) => (
              <label key={kind}>
                <input type="checkbox" data-title-kind={kind} checked={value.reminderTitleKinds[kind]} onChange={(event) => onChange(toggleTitleKind(value, kind, event.target.checked))} />
                {t(`calendarPane.kinds.${kind}`)}
              </label>
            ))}
          </fieldset>
        ) : null}
        {value.reminderTitles && appLockEnabled ? <p className="zq-hint">{t('calendarPane.lockNote')}</p> : null}
      </section>
      <section>
        <h3>{t('calendarPane.alerts')}</h3>
        <p className="zq-hint">{t('calendarPane.alertsHelp')}</p>
        <div className="zq-row" data-setting="calendar.alertTimed">
          <span>{t('calendarPane.timed')}</span>
          <select
            className="zq-input"
            aria-label={t('calendarPane.timed')}
            value={value.alertTimed === null ? 'none' : String(value.alertTimed)}
            onChange={(event) => set({ alertTimed: event.target.value === 'none' ? null : Number(event.target.value) })}
          >
            <option value="none">{t('calendarPane.none')}</option>
            {TIMED_CHOICES.map((minutes) => (
              <option key={minutes} value={minutes}>
                {minuteLabel(minutes)}
              </option>
            ))}
          </select>
        </div>
        {dayAlert('alertAllDay', t('calendarPane.allDay'), DAY_CHOICES)}
        {dayAlert('alertBirthday', t('calendarPane.birthday'), DAY_CHOICES)}
        {dayAlert('alertVaultExpiry', t('calendarPane.vaultExpiry'), VAULT_DAY_CHOICES)}
      </section>
      <ConfirmButton
        onConfirm={() => {
          onChange(normalizeCalendarPrefs(undefined));
          onWeekStartChange('auto');
        }}
        confirmLabel={t('calendarPane.resetConfirm')}
      >
        {t('calendarPane.reset')}
      </ConfirmButton>
    </div>
  );
}
