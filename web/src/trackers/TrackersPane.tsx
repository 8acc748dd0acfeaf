// The tracker settings: which habits a journal entry asks about, and the medication list with its
// doses, repeat and supply. Every change goes through the settings record's one write path.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingsRecord } from '../settings/panes/useSettingsRecord';
import { addDose, readAmount, repeatOfChoice, type RepeatChoice } from './doseLogging';
import { addMedication, deleteMedication, updateMedication } from './medicationEditing';
import type { Medication, MedicationDose } from './medicationSchedule';
import { BUILTIN_HABITS, normalizeHabitList } from './trackerSettings';
import { BuiltinTrackerChoice, CustomHabitSettings, CustomTrackerSettings, FactorSettings } from './TrackerSetup';
import { liveMedications } from './wellnessRange';
import './trackers.css';

export function TrackersPane() {
  const { t } = useTranslation('trackers');
  const { settings, mutate } = useSettingsRecord();
  const [name, setName] = useState('');
  const [dosage, setDosage] = useState('');
  const habits = settings.trackerSettings.habits;
  const medications = liveMedications(settings.medications);
  const setMedications = (change: (list: Medication[]) => Medication[]) =>
    mutate((current) => ({ ...current, medications: change(current.medications as Medication[]) }));

  return (
    <div className="zq-wellness" data-setting="trackers.pane">
      <BuiltinTrackerChoice />
      <CustomTrackerSettings />
      <section data-setting="trackers.habitQuestions">
        <h3>{t('config.habits')}</h3>
        <div className="zq-tracker-row">
          {BUILTIN_HABITS.map((id) => (
            <label key={id} className="zq-tracker-habit">
              <input
                type="checkbox"
                checked={habits.includes(id)}
                onChange={(event) =>
                  mutate((current) => {
                    const chosen = current.trackerSettings.habits.filter((habit) => habit !== id);
                    if (event.target.checked) chosen.push(id);
                    return { ...current, trackerSettings: { ...current.trackerSettings, habits: normalizeHabitList(chosen) } };
                  })
                }
              />
              {t(`habits.short.${id}`)}
            </label>
          ))}
        </div>
      </section>
      <CustomHabitSettings />
      <FactorSettings />
      <section data-setting="trackers.medications">
        <h3>{t('config.medications')}</h3>
        {medications.length === 0 && <p className="zq-hint">{t('config.none')}</p>}
        {medications.map((medication) => (
          <MedicationRow key={medication.id} medication={medication} onChange={setMedications} />
        ))}
        <form
          className="zq-tracker-row"
          onSubmit={(event) => {
            event.preventDefault();
            if (name.trim() === '') return;
            setMedications((list) => addMedication(list, name, dosage));
            setName('');
            setDosage('');
          }}
        >
          <input aria-label={t('config.name')} placeholder={t('config.name')} value={name} maxLength={50} onChange={(event) => setName(event.target.value)} />
          <input aria-label={t('config.dosage')} placeholder={t('config.dosage')} value={dosage} maxLength={30} onChange={(event) => setDosage(event.target.value)} />
          <button type="submit" disabled={name.trim() === ''}>
            {t('config.addMedication')}
          </button>
        </form>
      </section>
    </div>
  );
}

function choiceOf(medication: Medication): RepeatChoice['kind'] {
  if (medication.repeat?.every === 'week') return 'weekdays';
  if (medication.repeat?.every === 'day' && medication.repeat.interval > 1) return 'everyDays';
  return 'daily';
}

function MedicationRow({ medication, onChange }: { medication: Medication; onChange: (change: (list: Medication[]) => Medication[]) => void }) {
  const { t } = useTranslation('trackers');
  const [refill, setRefill] = useState('');
  const name = String(medication.name ?? '');
  const dosage = String(medication.dosage ?? '');
  const doses: MedicationDose[] = medication.doses && medication.doses.length > 0 ? medication.doses : [{ id: 'main', amount: 1 }];
  const update = (changes: Parameters<typeof updateMedication>[4], refillCount: number | null = null) =>
    onChange((list) => updateMedication(list, medication.id, name, dosage, changes, refillCount, false));
  const setDoses = (next: MedicationDose[]) => update({ doses: next });
  const choice = choiceOf(medication);
  return (
    <div className="zq-wellness-card" data-medication={medication.id}>
      <h4>
        {name}
        {dosage ? ` · ${dosage}` : ''}
      </h4>
      <label className="zq-tracker-row">
        {t('config.start')}
        <input
          type="date"
          value={medication.startedAt ?? ''}
          onChange={(event) => {
            if (/^\d{4}-\d{2}-\d{2}$/.test(event.target.value)) update({ startedAt: event.target.value });
          }}
        />
      </label>
      <label className="zq-tracker-row">
        <input type="checkbox" checked={medication.asNeeded === true} onChange={(event) => update({ asNeeded: event.target.checked ? true : undefined })} />
        {t('day.asNeeded')}
      </label>
      {!medication.asNeeded && (
        <>
          <label className="zq-tracker-row">
            {t('config.repeat')}
            <select
              value={choice}
              onChange={(event) => {
                const kind = event.target.value as RepeatChoice['kind'];
                const chosen: RepeatChoice = kind === 'weekdays' ? { kind, weekdays: [1] } : kind === 'everyDays' ? { kind, days: 2, afterTaken: false } : { kind: 'daily' };
                const stored = repeatOfChoice(chosen);
                update({ repeat: stored.repeat, afterTaken: stored.afterTaken });
              }}
            >
              <option value="daily">{t('config.daily')}</option>
              <option value="weekdays">{t('config.weekdays')}</option>
              <option value="everyDays">{t('config.everyDays')}</option>
            </select>
          </label>
          {doses.map((dose, index) => (
            <div key={dose.id} className="zq-tracker-row" data-dose-edit={dose.id}>
              <input
                type="time"
                aria-label={t('config.time')}
                value={dose.time ?? ''}
                onChange={(event) => setDoses(doses.map((entry, at) => (at === index ? withTime(entry, event.target.value) : entry)))}
              />
              <input
                aria-label={t('config.amount')}
                inputMode="decimal"
                defaultValue={String(dose.amount)}
                onBlur={(event) => setDoses(doses.map((entry, at) => (at === index ? { ...entry, amount: readAmount(event.target.value) } : entry)))}
              />
            </div>
          ))}
          <button type="button" disabled={addDose(doses) === null} onClick={() => setDoses(addDose(doses) ?? doses)}>
            {t('config.addDose')}
          </button>
        </>
      )}
      <form
        className="zq-tracker-row"
        onSubmit={(event) => {
          event.preventDefault();
          const count = Number(refill.replace(',', '.'));
          if (refill.trim() === '' || !Number.isFinite(count) || count < 0) return;
          update({}, count);
          setRefill('');
        }}
      >
        <input aria-label={t('config.onHand')} placeholder={t('config.onHand')} inputMode="decimal" value={refill} onChange={(event) => setRefill(event.target.value)} />
        <button type="submit">{t('config.saveSupply')}</button>
      </form>
      <button type="button" onClick={() => onChange((list) => deleteMedication(list, medication.id))}>
        {t('config.delete')}
      </button>
    </div>
  );
}

function withTime(dose: MedicationDose, time: string): MedicationDose {
  const { time: _old, ...rest } = dose;
  return time ? { ...rest, time } : rest;
}
