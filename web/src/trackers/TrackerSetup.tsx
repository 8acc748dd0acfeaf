// The tracker settings above the medications: which built-in trackers a journal day asks for and in
// which units, the person's own trackers, their own habits and their factor list. Every change goes
// through the settings record's one write path; a refused change leaves the record as it was.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingsRecord } from '../settings/panes/useSettingsRecord';
import type { UserSettings } from '../settings/userSettings';
import {
  addCustomTracker, CUSTOM_TRACKER_TYPES, CUSTOM_TRACKERS_IN_USE_MAX, deleteCustomTracker, editCustomTracker, inUse, pauseCustomTracker, resumeCustomTracker,
  shownColor, type CustomTracker, type CustomTrackerType, type NewTracker,
} from './customTrackers';
import { addCustomHabit, addFactorsFromText, deleteCustomHabit, deleteFactor, liveOnly, renameCustomHabit, renameFactor, type CustomHabit, type Factor } from './factorsAndHabits';
import { BUILTIN_TRACKERS } from './trackerEntry';
import { localDay } from '../syntax/days';
import { normalizeHabitList, type TrackerSettings } from './trackerSettings';

const UNIT_CHOICES = {
  weightUnit: ['kg', 'lb'],
  waterUnit: ['glasses', 'l', 'oz'],
  caffeineUnit: ['cups', 'mg'],
  bloodGlucoseUnit: ['mgdL', 'mmolL'],
} as const;
const UNIT_LABELS = { weightUnit: 'weight', waterUnit: 'water', caffeineUnit: 'caffeine', bloodGlucoseUnit: 'bloodGlucose' } as const;

function useTrackerSettings() {
  const { settings, mutate } = useSettingsRecord();
  const setTrackers = (change: (current: TrackerSettings) => TrackerSettings) =>
    mutate((current) => ({ ...current, trackerSettings: change(current.trackerSettings) }));
  return { settings, mutate, setTrackers };
}

export function BuiltinTrackerChoice() {
  const { t } = useTranslation('trackers');
  const { settings, setTrackers } = useTrackerSettings();
  const active = settings.trackerSettings.activeBuiltins;
  return (
    <section data-setting="trackers.setup">
      <h3>{t('config.builtins')}</h3>
      <div className="zq-tracker-row">
        {BUILTIN_TRACKERS.map((id) => (
          <label key={id} className="zq-tracker-habit">
            <input
              type="checkbox"
              data-builtin={id}
              checked={active.includes(id)}
              onChange={(event) =>
                setTrackers((current) => {
                  const rest = current.activeBuiltins.filter((entry) => entry !== id);
                  return { ...current, activeBuiltins: event.target.checked ? [...rest, id] : rest };
                })
              }
            />
            {t(`labels.${id}`)}
          </label>
        ))}
      </div>
      <div className="zq-tracker-row">
        {(Object.keys(UNIT_CHOICES) as (keyof typeof UNIT_CHOICES)[]).map((key) => (
          <label key={key} className="zq-tracker-habit">
            {t(`labels.${UNIT_LABELS[key]}`)}
            <select
              data-unit={key}
              value={settings.trackerSettings[key]}
              onChange={(event) => {
                const unit = event.target.value;
                if ((UNIT_CHOICES[key] as readonly string[]).includes(unit)) setTrackers((current) => ({ ...current, [key]: unit }));
              }}
            >
              {UNIT_CHOICES[key].map((unit) => (
                <option key={unit} value={unit}>
                  {t(`units.${unit}`)}
                </option>
              ))}
            </select>
          </label>
        ))}
      </div>
    </section>
  );
}

type TrackerForm = { name: string; type: CustomTrackerType; first: string; second: string; unit: string; limit: string; startFromLast: boolean };
const emptyForm = (type: CustomTrackerType = 'scale10'): TrackerForm => ({ name: '', type, first: '', second: '', unit: '', limit: '', startFromLast: true });
const formOf = (tracker: CustomTracker): TrackerForm => ({
  name: tracker.name, type: tracker.type, first: tracker.pairLabels?.[0] ?? '', second: tracker.pairLabels?.[1] ?? '', unit: tracker.unit ?? '',
  limit: tracker.limit === undefined ? '' : String(tracker.limit), startFromLast: tracker.startFromLast !== false,
});
const inputOf = (form: TrackerForm): NewTracker => ({
  name: form.name, type: form.type, pairLabels: [form.first, form.second], unit: form.unit, limit: form.limit, startFromLast: form.startFromLast,
});
const LIMIT = /^\d{1,4}$/;
const limitRefused = (form: TrackerForm) => form.type === 'counter' && form.limit.trim() !== '' && !(LIMIT.test(form.limit.trim()) && Number(form.limit) >= 1);

/** The fields of a tracker's own form, as its type has them. */
function TrackerFormFields({ form, setForm, typeFixed }: { form: TrackerForm; setForm: (form: TrackerForm) => void; typeFixed: boolean }) {
  const { t } = useTranslation('trackers');
  const field = (key: 'first' | 'second' | 'unit' | 'limit', label: string, max: number) => (
    <input aria-label={label} placeholder={label} value={form[key]} maxLength={max} onChange={(event) => setForm({ ...form, [key]: event.target.value })} />
  );
  return (
    <>
      <input aria-label={t('config.trackerName')} placeholder={t('config.trackerName')} value={form.name} maxLength={60} onChange={(event) => setForm({ ...form, name: event.target.value })} />
      {!typeFixed && (
        <select aria-label={t('config.type')} value={form.type} onChange={(event) => setForm({ ...form, type: event.target.value as CustomTrackerType })}>
          {CUSTOM_TRACKER_TYPES.map((type) => (
            <option key={type} value={type}>
              {t(`types.${type}`)}
            </option>
          ))}
        </select>
      )}
      {form.type === 'pair' && (
        <>
          {field('first', t('config.pairFirst'), 16)}
          {field('second', t('config.pairSecond'), 16)}
          {field('unit', t('config.unit'), 10)}
        </>
      )}
      {form.type === 'counter' && field('limit', t('config.limit'), 4)}
      {(form.type === 'number' || form.type === 'slider100' || form.type === 'pair') && (
        <label className="zq-tracker-habit">
          <input type="checkbox" checked={form.startFromLast} onChange={(event) => setForm({ ...form, startFromLast: event.target.checked })} />
          {t('config.startFromLast')}
        </label>
      )}
      {limitRefused(form) && (
        <span role="alert" className="zq-tracker-refused">
          {t('config.limitRange')}
        </span>
      )}
    </>
  );
}

function CustomTrackerRow({ tracker, onChange }: { tracker: CustomTracker; onChange: (change: (list: CustomTracker[]) => CustomTracker[] | null) => void }) {
  const { t } = useTranslation('trackers');
  const [form, setForm] = useState<TrackerForm | null>(null);
  const paused = tracker.stoppedAt !== undefined;
  return (
    <div className="zq-tracker-row" data-custom-setting={tracker.id}>
      <span className="zq-tracker-swatch" style={{ background: shownColor(tracker.color) }} aria-hidden="true" />
      {form === null ? (
        <>
          <span className="zq-tracker-dose-name">
            {tracker.name} · {t(`types.${tracker.type}`)}
            {paused ? ` · ${t('config.paused')}` : ''}
          </span>
          <button type="button" onClick={() => setForm(formOf(tracker))}>
            {t('config.edit')}
          </button>
          <button type="button" onClick={() => onChange((list) => (paused ? resumeCustomTracker : pauseCustomTracker)(list, tracker.id))}>
            {t(paused ? 'config.resume' : 'config.pause')}
          </button>
          <button type="button" onClick={() => onChange((list) => deleteCustomTracker(list, tracker.id))}>
            {t('config.delete')}
          </button>
        </>
      ) : (
        <form
          className="zq-tracker-row"
          onSubmit={(event) => {
            event.preventDefault();
            if (form.name.trim() === '' || limitRefused(form)) return;
            onChange((list) => editCustomTracker(list, tracker.id, inputOf(form)));
            setForm(null);
          }}
        >
          <TrackerFormFields form={form} setForm={setForm} typeFixed />
          <button type="submit" disabled={form.name.trim() === '' || limitRefused(form)}>
            {t('config.save')}
          </button>
          <button type="button" onClick={() => setForm(null)}>
            {t('config.cancel')}
          </button>
        </form>
      )}
    </div>
  );
}

export function CustomTrackerSettings() {
  const { t } = useTranslation('trackers');
  const { settings, setTrackers } = useTrackerSettings();
  const [form, setForm] = useState<TrackerForm>(emptyForm());
  const all = settings.trackerSettings.customTrackers as unknown as CustomTracker[];
  const trackers = inUse(all);
  const full = trackers.length >= CUSTOM_TRACKERS_IN_USE_MAX;
  const onChange = (change: (list: CustomTracker[]) => CustomTracker[] | null) =>
    setTrackers((current) => {
      const next = change(current.customTrackers as unknown as CustomTracker[]);
      return next === null ? current : { ...current, customTrackers: next as unknown as Record<string, unknown>[] };
    });
  return (
    <section data-setting="trackers.custom">
      <h3>{t('config.customTrackers')}</h3>
      {trackers.map((tracker) => (
        <CustomTrackerRow key={tracker.id} tracker={tracker} onChange={onChange} />
      ))}
      {full ? (
        <p className="zq-hint">{t('config.trackersFull', { max: CUSTOM_TRACKERS_IN_USE_MAX })}</p>
      ) : (
        <form
          className="zq-tracker-row"
          onSubmit={(event) => {
            event.preventDefault();
            if (form.name.trim() === '' || limitRefused(form)) return;
            onChange((list) => addCustomTracker(list, inputOf(form), localDay(new Date())));
            setForm(emptyForm(form.type));
          }}
        >
          <TrackerFormFields form={form} setForm={setForm} typeFixed={false} />
          <button type="submit" disabled={form.name.trim() === '' || limitRefused(form)}>
            {t('config.addTracker')}
          </button>
        </form>
      )}
    </section>
  );
}

/** A name shown with rename and delete; the rename is refused (and said so) when the list keeps the old name. */
function NamedRow({ name, extra, onRename, onDelete, kind }: { name: string; extra?: ReactNode; onRename: (name: string) => boolean; onDelete: () => void; kind: string }) {
  const { t } = useTranslation('trackers');
  const [text, setText] = useState<string | null>(null);
  const [refused, setRefused] = useState(false);
  return (
    <div className="zq-tracker-row" data-named={kind}>
      {text === null ? (
        <>
          <span className="zq-tracker-dose-name">{name}</span>
          {extra}
          <button type="button" onClick={() => setText(name)}>
            {t('config.rename')}
          </button>
          <button type="button" onClick={onDelete}>
            {t('config.delete')}
          </button>
        </>
      ) : (
        <form
          className="zq-tracker-row"
          onSubmit={(event) => {
            event.preventDefault();
            if (onRename(text)) {
              setText(null);
              setRefused(false);
            } else setRefused(true);
          }}
        >
          <input aria-label={t('config.newName')} value={text} maxLength={60} aria-invalid={refused} onChange={(event) => setText(event.target.value)} />
          <button type="submit">{t('config.save')}</button>
          <button type="button" onClick={() => setText(null)}>
            {t('config.cancel')}
          </button>
          {refused && (
            <span role="alert" className="zq-tracker-refused">
              {t('config.nameTaken')}
            </span>
          )}
        </form>
      )}
    </div>
  );
}

const habitsOf = (settings: UserSettings) => settings.customHabits as unknown as CustomHabit[];
const factorsOf = (settings: UserSettings) => settings.factors as unknown as Factor[];
const asRecords = <T,>(list: T[]) => list as unknown as Record<string, unknown>[];

export function CustomHabitSettings() {
  const { t } = useTranslation('trackers');
  const { settings, mutate } = useTrackerSettings();
  const [name, setName] = useState('');
  const [short, setShort] = useState('');
  const [kind, setKind] = useState<'build' | 'watch'>('build');
  const [refused, setRefused] = useState(false);
  const habits = liveOnly(habitsOf(settings));
  const chosen = settings.trackerSettings.habits;
  const setChosen = (current: UserSettings, id: string, on: boolean): UserSettings => {
    const rest = current.trackerSettings.habits.filter((habit) => habit !== id);
    return { ...current, trackerSettings: { ...current.trackerSettings, habits: normalizeHabitList(on ? [...rest, id] : rest) } };
  };
  return (
    <section data-setting="trackers.ownHabits">
      <h3>{t('config.customHabits')}</h3>
      {habits.map((habit) => (
        <NamedRow
          key={habit.id}
          kind={habit.id}
          name={`${habit.name}${habit.short ? ` (${habit.short})` : ''} · ${t(`config.${habit.kind}`)}`}
          extra={
            <label className="zq-tracker-habit">
              <input type="checkbox" checked={chosen.includes(habit.id)} onChange={(event) => mutate((current) => setChosen(current, habit.id, event.target.checked))} />
              {t('config.logIt')}
            </label>
          }
          onRename={(text) => {
            const next = renameCustomHabit(habitsOf(settings), habit.id, text, habit.short, habit.kind);
            if (next.find((entry) => entry.id === habit.id) === habit) return false;
            mutate((current) => ({ ...current, customHabits: asRecords(renameCustomHabit(habitsOf(current), habit.id, text, habit.short, habit.kind)) }));
            return true;
          }}
          onDelete={() => mutate((current) => setChosen({ ...current, customHabits: asRecords(deleteCustomHabit(habitsOf(current), habit.id)) }, habit.id, false))}
        />
      ))}
      <form
        className="zq-tracker-row"
        onSubmit={(event) => {
          event.preventDefault();
          const added = addCustomHabit(habitsOf(settings), name, kind, short);
          if (!added) {
            setRefused(true);
            return;
          }
          setRefused(false);
          // The new habit is asked for on journal days from now on.
          mutate((current) => setChosen({ ...current, customHabits: asRecords([...habitsOf(current), added.list.at(-1)!]) }, added.id, true));
          setName('');
          setShort('');
        }}
      >
        <input aria-label={t('config.habitName')} placeholder={t('config.habitName')} value={name} maxLength={60} aria-invalid={refused} onChange={(event) => setName(event.target.value)} />
        <input aria-label={t('config.habitShort')} placeholder={t('config.habitShort')} value={short} maxLength={24} onChange={(event) => setShort(event.target.value)} />
        <select aria-label={t('config.habitKind')} value={kind} onChange={(event) => setKind(event.target.value === 'watch' ? 'watch' : 'build')}>
          <option value="build">{t('config.build')}</option>
          <option value="watch">{t('config.watch')}</option>
        </select>
        <button type="submit" disabled={name.trim() === ''}>
          {t('config.addHabit')}
        </button>
        {refused && (
          <span role="alert" className="zq-tracker-refused">
            {t('config.habitRefused')}
          </span>
        )}
      </form>
    </section>
  );
}

export function FactorSettings() {
  const { t } = useTranslation('trackers');
  const { settings, mutate } = useTrackerSettings();
  const [text, setText] = useState('');
  const [refused, setRefused] = useState(false);
  const factors = liveOnly(factorsOf(settings));
  return (
    <section data-setting="trackers.factors">
      <h3>{t('labels.factors')}</h3>
      {factors.length === 0 && <p className="zq-hint">{t('config.noFactors')}</p>}
      {factors.map((factor) => (
        <NamedRow
          key={factor.id}
          kind={factor.id}
          name={factor.name}
          onRename={(name) => {
            const next = renameFactor(factorsOf(settings), factor.id, name);
            if (next.find((entry) => entry.id === factor.id) === factor) return false;
            mutate((current) => ({ ...current, factors: asRecords(renameFactor(factorsOf(current), factor.id, name)) }));
            return true;
          }}
          onDelete={() => mutate((current) => ({ ...current, factors: asRecords(deleteFactor(factorsOf(current), factor.id)) }))}
        />
      ))}
      <form
        className="zq-tracker-row"
        onSubmit={(event) => {
          event.preventDefault();
          const added = addFactorsFromText(factorsOf(settings), text);
          if (added.ids.length === 0) {
            setRefused(true);
            return;
          }
          setRefused(false);
          mutate((current) => ({ ...current, factors: asRecords(addFactorsFromText(factorsOf(current), text).list) }));
          setText('');
        }}
      >
        <input aria-label={t('entry.newFactors')} placeholder={t('entry.newFactors')} value={text} maxLength={400} aria-invalid={refused} onChange={(event) => setText(event.target.value)} />
        <button type="submit" disabled={text.trim() === ''}>
          {t('entry.add')}
        </button>
        {refused && (
          <span role="alert" className="zq-tracker-refused">
            {t('config.factorsRefused')}
          </span>
        )}
      </form>
    </section>
  );
}
