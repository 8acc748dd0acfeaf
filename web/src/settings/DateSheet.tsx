// Date, clock, units and journal-title preferences. The fields belong to the settings record,
// which hands them in and takes the changes.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ConfirmButton } from '../ui/twoStepConfirm';
import { Modal } from '../ui/Modal';
import { FormField, Segmented } from '../ui/Presentational';
import { SelectMenu } from '../ui/SelectMenu';
import { DATE_DEFAULTS, type ClockChoice, type DateOrder, type DateSettings, type JournalTitleFormat, type MeasurementUnits } from './dateSettings';
import { TITLE_TEXT_MAX, checkTitlePattern } from './journalTitlePattern';

const FORMAT_KEYS: Record<JournalTitleFormat, string> = {
  long: 'long',
  iso: 'iso',
  'iso-weekday': 'isoWeekday',
  short: 'short',
  numeric: 'numeric',
};

export interface DateSheetProps {
  value: DateSettings;
  onChange: (patch: Partial<DateSettings>) => void;
  onClose: () => void;
  embedded?: boolean;
}

export default function DateSheet({ value, onChange, onClose, embedded }: DateSheetProps) {
  const { t } = useTranslation('settings');
  const { t: common } = useTranslation();
  const [custom, setCustom] = useState(value.journalTitlePattern !== '');
  const [pattern, setPattern] = useState(value.journalTitlePattern);
  const problem = pattern === '' ? null : checkTitlePattern(pattern);
  const problemText = problem ? t(`date.${problem.key}`, problem.key === 'notToken' ? { letter: problem.letter } : {}) : null;

  return (
    <Modal title={t('date.title')} onClose={onClose} embedded={embedded}>
      <div className="zq-row" data-setting="language.dateFormat">
        <span>{t('date.order')}</span>
        <SelectMenu<DateOrder>
          value={value.dateOrder}
          ariaLabel={t('date.order')}
          onChange={(dateOrder) => onChange({ dateOrder })}
          options={(['auto', 'dmy', 'mdy', 'ymd'] as const).map((option) => ({ value: option, label: t(`date.${option}`) }))}
        />
      </div>
      <div className="zq-row" data-setting="language.clock">
        <span>{t('date.clock')}</span>
        <Segmented<ClockChoice>
          label={t('date.clock')}
          value={value.clock}
          onChange={(clock) => onChange({ clock })}
          options={(['auto', 'h23', 'h12'] as const).map((option) => ({ value: option, label: t(`date.${option}`) }))}
        />
      </div>
      <div className="zq-row" data-setting="language.units">
        <span>{t('date.units')}</span>
        <Segmented<MeasurementUnits>
          label={t('date.units')}
          value={value.measurementUnits}
          onChange={(measurementUnits) => onChange({ measurementUnits })}
          options={(['metric', 'imperial'] as const).map((option) => ({ value: option, label: t(`date.${option}`) }))}
        />
      </div>
      <section data-setting="journals.titles">
        <h3>{t('date.journalTitles')}</h3>
        <Segmented<'preset' | 'custom'>
          label={t('date.journalTitles')}
          value={custom ? 'custom' : 'preset'}
          onChange={(mode) => {
            setCustom(mode === 'custom');
            if (mode === 'preset') {
              setPattern('');
              onChange({ journalTitlePattern: '' });
            }
          }}
          options={[
            { value: 'preset', label: t('date.preset') },
            { value: 'custom', label: t('date.custom') },
          ]}
        />
        {!custom && (
          <>
            <SelectMenu<JournalTitleFormat>
              value={value.journalTitleFormat}
              ariaLabel={t('date.preset')}
              onChange={(journalTitleFormat) => onChange({ journalTitleFormat })}
              options={(Object.keys(FORMAT_KEYS) as JournalTitleFormat[]).map((format) => ({ value: format, label: t(`date.format.${FORMAT_KEYS[format]}`) }))}
            />
            <FormField label={t('date.suffix')}>
              {(id) => (
                <input
                  id={id}
                  data-setting="journals.suffix"
                  maxLength={TITLE_TEXT_MAX}
                  value={value.journalTitleSuffix}
                  onChange={(event) => onChange({ journalTitleSuffix: event.target.value.slice(0, TITLE_TEXT_MAX) })}
                />
              )}
            </FormField>
          </>
        )}
        {custom && (
          <FormField label={t('date.pattern')} hint={t('date.patternHint')} error={problemText}>
            {(id, describedBy) => (
              <input
                id={id}
                aria-describedby={describedBy}
                aria-invalid={problem !== null}
                maxLength={TITLE_TEXT_MAX}
                value={pattern}
                onChange={(event) => {
                  const next = event.target.value.slice(0, TITLE_TEXT_MAX);
                  setPattern(next);
                  if (next !== '' && checkTitlePattern(next) === null) onChange({ journalTitlePattern: next });
                }}
              />
            )}
          </FormField>
        )}
      </section>
      <ConfirmButton
        confirmLabel={common('confirmReset')}
        onConfirm={() => {
          setCustom(false);
          setPattern('');
          onChange({ ...DATE_DEFAULTS });
        }}
      >
        {common('reset')}
      </ConfirmButton>
    </Modal>
  );
}
