import { Minus, Plus } from '@phosphor-icons/react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { STEPPER_MAX_TEXT, commitStepperText, stepStartValue, stepValue } from './numberStepper';

export interface NumberStepperProps {
  value: number | null;
  onChange: (value: number) => void;
  onClear?: () => void;
  min?: number;
  max?: number;
  step?: number;
  unit?: string;
  unitKey?: string;
  quick?: readonly number[];
  placeholder?: string;
  label: string;
  start?: number;
  expanded?: boolean;
  autoFocus?: boolean;
  freeDecimals?: boolean;
}

const show = (value: number | null) => (value === null || value === undefined ? '' : String(value));

export function NumberStepper(props: NumberStepperProps) {
  const { value, onChange, onClear, min, max, step = 1, unit, unitKey, quick, placeholder, label, start, expanded = true, autoFocus, freeDecimals } =
    props;
  const { t } = useTranslation();
  const rules = { min, max, step, freeDecimals };
  const [text, setText] = useState(show(value));
  const textRef = useRef(text);
  textRef.current = text;

  useEffect(() => setText(show(value)), [value]);

  const commit = () => {
    const result = commitStepperText(textRef.current, rules, Boolean(onClear));
    if (result.kind === 'clear') onClear?.();
    else if (result.kind === 'revert') setText(show(value));
    else {
      setText(show(result.value));
      if (result.value !== value) onChange(result.value);
    }
  };
  const commitRef = useRef(commit);
  commitRef.current = commit;

  // Collapsing the stepper or switching its unit commits what was typed.
  const previous = useRef({ expanded, unitKey });
  useEffect(() => {
    const before = previous.current;
    previous.current = { expanded, unitKey };
    if ((before.expanded && !expanded) || before.unitKey !== unitKey) commitRef.current();
  }, [expanded, unitKey]);

  const stepBy = (direction: 1 | -1) => {
    const from = stepStartValue({ value, text, start, quick }, rules);
    const next = stepValue(from, direction, rules);
    setText(show(next));
    onChange(next);
  };

  return (
    <div className="zq-stepper" role="group" aria-label={label}>
      <button type="button" className="zq-icon-button" aria-label={t('decrease')} onClick={() => stepBy(-1)}>
        <Minus aria-hidden="true" />
      </button>
      <input
        inputMode="decimal"
        value={text}
        placeholder={placeholder}
        autoFocus={autoFocus}
        aria-label={label}
        maxLength={STEPPER_MAX_TEXT}
        onChange={(event) => setText(event.target.value.slice(0, STEPPER_MAX_TEXT))}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === 'Enter') commit();
        }}
      />
      {unit && <span className="zq-stepper-unit">{unit}</span>}
      <button type="button" className="zq-icon-button" aria-label={t('increase')} onClick={() => stepBy(1)}>
        <Plus aria-hidden="true" />
      </button>
      {quick && quick.length > 0 && (
        <div className="zq-stepper-quick">
          {quick.map((preset) => (
            <button
              key={preset}
              type="button"
              className={preset === value ? 'zq-chip zq-chip-selected' : 'zq-chip'}
              aria-pressed={preset === value}
              onClick={() => {
                if (preset === value && onClear) onClear();
                else onChange(preset);
              }}
            >
              {preset}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
