// The entry fields of a journal day below mood and above the habits: the built-in trackers the
// person switched on, factors, and their own trackers. A typed value is checked when the field is
// left; a refused value stays in the field with its limits shown and nothing is written.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingsRecord } from '../settings/panes/useSettingsRecord';
import { counterStartAgain, counterText, counterTotal, inUse, latestLoggedValue, shownColor, startsFromLast, type CustomEntry, type CustomTracker, type JournalDay } from './customTrackers';
import { addFactorsFromText, liveOnly, type Factor } from './factorsAndHabits';
import {
  BUILTIN_SCALES, counterStep, customEntryOf, customLevels, numberField, readCustomNumber, readField, shownText, withCustomEntry,
  type BuiltinTracker, type NumberField, type Typed,
} from './trackerEntry';
import { ACTIVITY_LEVELS, SLEEP_QUALITIES } from './wellnessRange';
import type { Tone } from './wellnessTones';

type Trackers = Record<string, unknown>;
export type Write = (change: (stored: Trackers) => Trackers) => void;
type FieldProps = { values: Trackers; write: Write; readOnly: boolean; toneOf: (seriesId: string) => Tone };

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** Sets or removes one key of the stored values. */
const setKey = (stored: Trackers, key: string, value: unknown): Trackers => {
  if (value === undefined) delete stored[key];
  else stored[key] = value;
  return stored;
};

/** A text field that reads its text on leaving or Enter; a refusal keeps the text and says why. */
function TypedInput({ label, shown, read, onValue, readOnly, hint, placeholder, name, start }: {
  label: string; shown: string; read: (text: string) => Typed; onValue: (value: number | undefined) => void; readOnly: boolean;
  hint: string; placeholder?: string | undefined; name: string;
  /** The text an empty field starts from; it is stored only when the person edits it or presses Enter. */
  start?: string | undefined;
}) {
  const { t } = useTranslation('trackers');
  const [text, setText] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  const starting = shown === '' && start !== undefined ? start : undefined;
  // Merely looking at a day must not log anything: leaving the field keeps the start unstored.
  const commit = (confirmed: boolean) => {
    if (text === null && confirmed && starting !== undefined) {
      const typed = read(starting);
      if (typed.kind === 'value') onValue(typed.value);
      return;
    }
    if (text === null || text === shown) return;
    const typed = read(text);
    if (typed.kind === 'bad') {
      setRefused(true);
      return;
    }
    setRefused(false);
    setText(null);
    onValue(typed.kind === 'value' ? typed.value : undefined);
  };
  return (
    <span className="zq-tracker-field" data-field={name}>
      <input
        aria-label={label}
        inputMode="decimal"
        value={text ?? starting ?? shown}
        placeholder={placeholder}
        data-from-last={text === null && starting !== undefined ? '' : undefined}
        disabled={readOnly}
        aria-invalid={refused}
        onChange={(event) => {
          setText(event.target.value);
          setRefused(false);
        }}
        onBlur={() => commit(false)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') commit(true);
          else if (event.key === 'Escape' && text !== null) {
            event.stopPropagation();
            setText(null);
            setRefused(false);
          }
        }}
      />
      {refused && (
        <span role="alert" className="zq-tracker-refused">
          {t('entry.outOfRange', { range: hint })}
        </span>
      )}
    </span>
  );
}

function useUnitText() {
  const { t, i18n } = useTranslation('trackers');
  const number = (value: number) => new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 2, useGrouping: false }).format(value);
  const unitText = (unit: string) => (unit === '' || unit === '%' ? unit : t(`units.${unit}`));
  return {
    unit: (unit: string) => unitText(unit),
    range: (field: NumberField) => `${number(field.min)}–${number(field.max)}${field.unit ? ` ${unitText(field.unit)}` : ''}`,
  };
}

function NumberRow({ id, label, values, write, readOnly, field, toneOf }: FieldProps & { id: string; label: string; field: NumberField }) {
  const { unit, range } = useUnitText();
  return (
    <div className="zq-tracker-row" role="group" aria-label={label} data-tracker={id} data-tone={toneOf(id)}>
      <span className="zq-tracker-label">{label}</span>
      <TypedInput
        name={id}
        label={label}
        shown={shownText(field, values[id])}
        read={(text) => readField(field, text)}
        onValue={(value) => write((stored) => setKey(stored, id, value))}
        readOnly={readOnly}
        hint={range(field)}
        placeholder={field.placeholder}
      />
      {field.unit && <span>{unit(field.unit)}</span>}
    </div>
  );
}

function Levels({ id, label, levels, current, readOnly, onPick, tone }: { id: string; label: string; levels: readonly (number | string)[]; current: unknown; readOnly: boolean; onPick: (level: number | string | undefined) => void; tone: Tone }) {
  const { t } = useTranslation('trackers');
  return (
    <div className="zq-tracker-row" role="group" aria-label={label} data-tracker={id} data-tone={tone}>
      <span className="zq-tracker-label">{label}</span>
      {levels.map((level) => (
        <button
          key={level}
          type="button"
          className="zq-tracker-chip"
          aria-pressed={current === level}
          disabled={readOnly}
          data-level={level}
          onClick={() => onPick(current === level ? undefined : level)}
        >
          {typeof level === 'number' ? level : t(`levels.${level}`)}
        </button>
      ))}
    </div>
  );
}

function SleepRow({ values, write, readOnly, toneOf }: FieldProps) {
  const { t } = useTranslation('trackers');
  const { range } = useUnitText();
  const sleep = isRecord(values.sleep) ? values.sleep : {};
  const hoursField = numberField('sleepHours', { weightUnit: 'kg', waterUnit: 'glasses', caffeineUnit: 'cups', bloodGlucoseUnit: 'mgdL' })!;
  // Hours of 0 stand only beside a quality, so the pair is written together and an empty pair removed.
  const writeSleep = (change: (sleep: Record<string, unknown>) => void) =>
    write((stored) => {
      const next = { ...(isRecord(stored.sleep) ? stored.sleep : {}) };
      change(next);
      const hours = typeof next.hours === 'number' ? next.hours : undefined;
      if (hours === 0 && typeof next.quality !== 'string') delete next.hours;
      return setKey(stored, 'sleep', Object.keys(next).length === 0 ? undefined : next);
    });
  return (
    <div className="zq-tracker-row" role="group" aria-label={t('labels.sleep')} data-tracker="sleep" data-tone={toneOf('sleepHours')}>
      <span className="zq-tracker-label">{t('labels.sleep')}</span>
      <TypedInput
        name="sleepHours"
        label={t('labels.sleepHours')}
        shown={shownText(hoursField, sleep.hours)}
        read={(text) => readField(hoursField, text)}
        onValue={(value) => writeSleep((next) => setKey(next, 'hours', value))}
        readOnly={readOnly}
        hint={range(hoursField)}
      />
      <span>{t('units.h')}</span>
      <select
        aria-label={t('labels.sleepQuality')}
        value={typeof sleep.quality === 'string' ? sleep.quality : ''}
        disabled={readOnly}
        onChange={(event) => {
          // The write runs later, inside the entry's transaction, when the controlled select shows its old value again.
          const quality = event.target.value || undefined;
          writeSleep((next) => setKey(next, 'quality', quality));
        }}
      >
        <option value="">{t('labels.sleepQuality')}</option>
        {SLEEP_QUALITIES.map((quality) => (
          <option key={quality} value={quality}>
            {t(`levels.${quality}`)}
          </option>
        ))}
      </select>
    </div>
  );
}

function BloodPressureRow({ values, write, readOnly }: Omit<FieldProps, 'toneOf'>) {
  const { t } = useTranslation('trackers');
  const { range } = useUnitText();
  const pressure = isRecord(values.bloodPressure) ? values.bloodPressure : {};
  const parts = [
    ['systolic', t('labels.bpSystolic')],
    ['diastolic', t('labels.bpDiastolic')],
  ] as const;
  return (
    <div className="zq-tracker-row" role="group" aria-label={t('labels.bloodPressure')} data-tracker="bloodPressure">
      <span className="zq-tracker-label">{t('labels.bloodPressure')}</span>
      {parts.map(([part, label], index) => {
        const field = numberField(part, { weightUnit: 'kg', waterUnit: 'glasses', caffeineUnit: 'cups', bloodGlucoseUnit: 'mgdL' })!;
        return (
          <span key={part} className="zq-tracker-row">
            {index === 1 && <span>/</span>}
            <TypedInput
              name={part}
              label={label}
              shown={shownText(field, pressure[part])}
              read={(text) => readField(field, text)}
              onValue={(value) =>
                write((stored) => {
                  const next = { ...(isRecord(stored.bloodPressure) ? stored.bloodPressure : {}) };
                  setKey(next, part, value);
                  return setKey(stored, 'bloodPressure', Object.keys(next).length === 0 ? undefined : next);
                })
              }
              readOnly={readOnly}
              hint={range(field)}
            />
          </span>
        );
      })}
      <span>{t('units.mmHg')}</span>
    </div>
  );
}

function FactorsRow({ values, write, readOnly }: Omit<FieldProps, 'toneOf'>) {
  const { t } = useTranslation('trackers');
  const { settings, mutate } = useSettingsRecord();
  const [text, setText] = useState('');
  const factors = liveOnly(settings.factors as unknown as Factor[]);
  const chosen = Array.isArray(values.factors) ? (values.factors as unknown[]).filter((id): id is string => typeof id === 'string') : [];
  const toggle = (id: string) =>
    write((stored) => {
      const list = Array.isArray(stored.factors) ? (stored.factors as unknown[]).filter((entry): entry is string => typeof entry === 'string') : [];
      const next = list.includes(id) ? list.filter((entry) => entry !== id) : [...list, id];
      return setKey(stored, 'factors', next.length === 0 ? undefined : next);
    });
  return (
    <div className="zq-tracker-row" role="group" aria-label={t('labels.factors')} data-tracker="factors">
      <span className="zq-tracker-label">{t('labels.factors')}</span>
      {factors.map((factor) => (
        <button key={factor.id} type="button" className="zq-tracker-chip" aria-pressed={chosen.includes(factor.id)} disabled={readOnly} data-factor={factor.id} onClick={() => toggle(factor.id)}>
          {factor.name}
        </button>
      ))}
      {!readOnly && (
        <form
          className="zq-tracker-row"
          onSubmit={(event) => {
            event.preventDefault();
            // The new factors join the list kept in the settings, then the day; names already there are
            // reused. The settings write runs at once, so the ids it made are known below.
            let ids: string[] = [];
            mutate((current) => {
              const added = addFactorsFromText(current.factors as unknown as Factor[], text);
              ids = added.ids;
              return added.list.length === current.factors.length ? current : { ...current, factors: added.list as unknown as Record<string, unknown>[] };
            });
            if (ids.length === 0) return;
            write((stored) => {
              const list = Array.isArray(stored.factors) ? (stored.factors as unknown[]).filter((entry): entry is string => typeof entry === 'string') : [];
              return setKey(stored, 'factors', [...list, ...ids.filter((id) => !list.includes(id))]);
            });
            setText('');
          }}
        >
          <input aria-label={t('entry.newFactors')} placeholder={t('entry.newFactors')} value={text} maxLength={400} onChange={(event) => setText(event.target.value)} />
          <button type="submit" disabled={text.trim() === ''}>
            {t('entry.add')}
          </button>
        </form>
      )}
    </div>
  );
}

/** The fields of the switched-on built-in trackers other than mood, habits and medication. */
export function BuiltinFields({ values, write, readOnly, active, toneOf }: FieldProps & { active: readonly string[] }) {
  const { t } = useTranslation('trackers');
  const { settings } = useSettingsRecord();
  const props = { values, write, readOnly, toneOf };
  return (
    <>
      {active.map((id) => {
        const scale = BUILTIN_SCALES[id as BuiltinTracker];
        if (scale) {
          const levels = Array.from({ length: scale.max - scale.min + 1 }, (_, n) => scale.min + n);
          return <Levels key={id} id={id} label={t(`labels.${id}`)} levels={levels} current={values[id]} readOnly={readOnly} tone={toneOf(id)} onPick={(level) => write((stored) => setKey(stored, id, level))} />;
        }
        if (id === 'sleep') return <SleepRow key={id} {...props} />;
        if (id === 'bloodPressure') return <BloodPressureRow key={id} {...props} />;
        if (id === 'factors') return <FactorsRow key={id} {...props} />;
        if (id === 'activity') {
          return <Levels key={id} id={id} label={t('labels.activity')} levels={ACTIVITY_LEVELS} current={values.activity} readOnly={readOnly} tone={toneOf('activity')} onPick={(level) => write((stored) => setKey(stored, 'activity', level))} />;
        }
        const field = numberField(id, settings.trackerSettings);
        return field ? <NumberRow key={id} id={id} label={t(`labels.${id}`)} field={field} {...props} /> : null;
      })}
    </>
  );
}

function CustomRow({ tracker, values, write, readOnly, history, day, toneOf }: FieldProps & { tracker: CustomTracker; history: readonly JournalDay[]; day: string }) {
  const { t } = useTranslation('trackers');
  const entry = customEntryOf(values.customTrackers, tracker.id);
  const writeEntry = (next: (old: CustomEntry | undefined) => CustomEntry | null) =>
    write((stored) => setKey(stored, 'customTrackers', ((list) => (list.length === 0 ? undefined : list))(withCustomEntry(stored.customTrackers, tracker.id, next(customEntryOf(stored.customTrackers, tracker.id))))));
  const now = () => new Date().toISOString();
  const label = tracker.name;
  const levels = customLevels(tracker.type);
  const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : '');
  // Trackers that start from the last logged value fill an empty entry's fields with it, each pair member its own.
  const lastOf = (part: 'value' | 'value2') =>
    startsFromLast(tracker) && !entry ? latestLoggedValue(history, (day) => customEntryOf(day.customTrackers, tracker.id)?.[part]) : null;
  const typed = (name: string, fieldLabel: string, shown: string, onValue: (value: number | undefined) => void) => (
    <TypedInput
      start={((last) => (last === null ? undefined : String(last)))(lastOf(name.endsWith('~2') ? 'value2' : 'value'))}
      name={name}
      label={fieldLabel}
      shown={shown}
      read={(text) => readCustomNumber(tracker.type, text)}
      onValue={onValue}
      readOnly={readOnly}
      hint={tracker.type === 'slider100' ? '0–100' : t('entry.anyNumber')}
    />
  );
  let body;
  if (levels) {
    body = levels.map((level) => (
      <button
        key={level}
        type="button"
        className="zq-tracker-chip"
        aria-pressed={entry?.value === level}
        disabled={readOnly}
        data-level={level}
        onClick={() => writeEntry((old) => (old?.value === level ? null : { trackerId: tracker.id, value: level, ts: now() }))}
      >
        {level}
      </button>
    ));
  } else if (tracker.type === 'yesno') {
    body = [true, false].map((answer) => (
      <button
        key={String(answer)}
        type="button"
        className="zq-tracker-chip"
        aria-pressed={entry?.value === answer}
        disabled={readOnly}
        onClick={() => writeEntry((old) => (old?.value === answer ? null : { trackerId: tracker.id, value: answer, ts: now() }))}
      >
        {t(answer ? 'day.yes' : 'day.no')}
      </button>
    ));
  } else if (tracker.type === 'counter') {
    const total = counterTotal(tracker.id, history, day, entry ?? null);
    body = (
      <>
        <button type="button" className="zq-tracker-chip" aria-label={`${label}: −1`} disabled={readOnly} onClick={() => writeEntry((old) => counterStep(tracker.id, old, -1, now()))}>
          −
        </button>
        <span data-counter-total={total}>{counterText(total, tracker.limit)}</span>
        <button type="button" className="zq-tracker-chip" aria-label={`${label}: +1`} disabled={readOnly} onClick={() => writeEntry((old) => counterStep(tracker.id, old, 1, now()))}>
          +
        </button>
        <button type="button" className="zq-link-button" disabled={readOnly} onClick={() => writeEntry((old) => counterStartAgain(tracker.id, old, now()))}>
          {t('entry.startAgain')}
        </button>
      </>
    );
  } else if (tracker.type === 'pair') {
    const names = [tracker.pairLabels?.[0] || t('config.pairFirst'), tracker.pairLabels?.[1] || t('config.pairSecond')];
    // A second member alone leaves the first as empty text, which reads as no value.
    const setPart = (part: 'value' | 'value2', value: number | undefined) =>
      writeEntry((old) => {
        const first = part === 'value' ? value : typeof old?.value === 'number' ? old.value : undefined;
        const second = part === 'value2' ? value : typeof old?.value2 === 'number' ? old.value2 : undefined;
        if (first === undefined && second === undefined) return null;
        const next: CustomEntry = { trackerId: tracker.id, value: first ?? '', ts: now() };
        if (second !== undefined) next.value2 = second;
        return next;
      });
    body = (
      <>
        {typed(`${tracker.id}~1`, `${label} · ${names[0]}`, number(entry?.value), (value) => setPart('value', value))}
        <span>/</span>
        {typed(`${tracker.id}~2`, `${label} · ${names[1]}`, number(entry?.value2), (value) => setPart('value2', value))}
        {tracker.unit && <span>{tracker.unit}</span>}
      </>
    );
  } else {
    body = typed(tracker.id, label, number(entry?.value), (value) => writeEntry(() => (value === undefined ? null : { trackerId: tracker.id, value, ts: now() })));
  }
  return (
    <div className="zq-tracker-row" role="group" aria-label={label} data-custom-tracker={tracker.id} data-tone={toneOf(tracker.type === 'pair' ? `${tracker.id}~1` : tracker.id)}>
      <span className="zq-tracker-label">
        {/* The stored icon is a name from the icon set, which has no drawing here yet; the swatch marks the row. */}
        <span className="zq-tracker-swatch" style={{ background: shownColor(tracker.color) }} aria-hidden="true" />
        {label}
      </span>
      {body}
    </div>
  );
}

/** The person's own trackers in use and not paused, in the order they were made. */
export function CustomFields({ values, write, readOnly, history, day, toneOf }: FieldProps & { history: readonly JournalDay[]; day: string }) {
  const { settings } = useSettingsRecord();
  const trackers = inUse(settings.trackerSettings.customTrackers as unknown as CustomTracker[]).filter((tracker) => tracker.stoppedAt === undefined);
  return (
    <>
      {trackers.map((tracker) => (
        <CustomRow key={tracker.id} tracker={tracker} values={values} write={write} readOnly={readOnly} history={history} day={day} toneOf={toneOf} />
      ))}
    </>
  );
}
