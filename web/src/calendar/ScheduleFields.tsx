// The repeat and alert rows the event window and the schedule sheet share: the preset list with
// the current custom rule and "Custom…", and the alert summary that opens the alerts sheet.
import { useTranslation } from 'react-i18next';
import { intlLocale } from '../i18n/locales';
import { alertSummary, choosePreset, repeatPresets, sameRepeat } from './calendarEditing';
import { describeRepeat } from './formatSchedule';
import type { AlertRule, RepeatRule } from './schedule';

// The repeat choice that opens the custom sheet instead of choosing a rule.
const CUSTOM_CHOICE = 'customize';

type RepeatProps = {
  day: string;
  rule: RepeatRule | null | undefined;
  /** A preset other than the current rule was chosen: its rule, keeping the end and skipped days. */
  onChange: (repeat: RepeatRule | null) => void;
  onCustom: () => void;
};

export function RepeatSelect({ day, rule, onChange, onCustom }: RepeatProps) {
  const { t } = useTranslation('shell');
  const presets = repeatPresets(day);
  const current = presets.find((preset) => sameRepeat(preset.rule, rule))?.key ?? 'custom';
  return (
    <label>
      {t('calendarView.event.repeat')}
      <select
        className="zq-input"
        data-field="repeat"
        value={current}
        onChange={(event) => {
          if (event.target.value === CUSTOM_CHOICE) return onCustom();
          const preset = presets.find((entry) => entry.key === event.target.value);
          const next = preset ? choosePreset(rule, preset.rule) : null;
          if (next) onChange(next.repeat);
        }}
      >
        {presets.map((preset) => (
          <option key={preset.key} value={preset.key}>
            {preset.rule ? describeRepeat(preset.rule, day, t) : t('calendarView.event.never')}
          </option>
        ))}
        {current === 'custom' && rule ? <option value="custom">{describeRepeat(rule, day, t)}</option> : null}
        <option value={CUSTOM_CHOICE}>{t('calendarView.event.customRepeat')}</option>
      </select>
    </label>
  );
}

export function AlertRow({ alerts, onOpen }: { alerts: readonly AlertRule[]; onOpen: () => void }) {
  const { t, i18n } = useTranslation('shell');
  return (
    <label>
      {t('calendarView.event.alerts')}
      <button type="button" className="zq-input zq-cal-event-summary" data-open-sheet="alerts" onClick={onOpen}>
        {alertSummary(alerts, t, intlLocale(i18n.language))}
      </button>
    </label>
  );
}
