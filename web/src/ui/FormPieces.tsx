// More shared pieces: task checkbox, yes/no/so-so tiles, steps, copy row, countdown ring, cards
// and footers.
import { Check, Copy, PencilSimple, KeyboardIcon } from '@phosphor-icons/react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useCopy } from './copySecret';

export function TaskCheckbox({ checked, onChange, label }: { checked: boolean; onChange: (checked: boolean) => void; label: string }) {
  return (
    <button type="button" role="checkbox" aria-checked={checked} aria-label={label} data-task-checkbox="" className={`zq-task-checkbox${checked ? ' zq-checked' : ''}`} onClick={() => onChange(!checked)}>
      {checked && <Check aria-hidden="true" size={14} />}
    </button>
  );
}

export type YesNoMeh = 'yes' | 'no' | 'meh';

export function RadioTiles({ value, onChange, label, withMeh = false }: { value: YesNoMeh | null; onChange: (value: YesNoMeh | null) => void; label: string; withMeh?: boolean }) {
  const { t } = useTranslation();
  const options: YesNoMeh[] = withMeh ? ['yes', 'meh', 'no'] : ['yes', 'no'];
  return (
    <div role="radiogroup" aria-label={label} className="zq-radio-tiles">
      {options.map((option) => (
        <button key={option} type="button" role="radio" aria-checked={value === option} className={`zq-radio-tile zq-radio-${option}${value === option ? ' zq-selected' : ''}`} onClick={() => onChange(value === option ? null : option)}>
          {t(option)}
        </button>
      ))}
    </div>
  );
}

export function StepsList({ steps }: { steps: ReactNode[] }) {
  return (
    <ol className="zq-steps">
      {steps.map((step, index) => (
        <li key={index}>
          <span className="zq-step-number" aria-hidden="true">
            {index + 1}
          </span>
          <div>{step}</div>
        </li>
      ))}
    </ol>
  );
}

export function CopyRow({ label, value, secret = false }: { label: ReactNode; value: string; secret?: boolean }) {
  const { t } = useTranslation();
  const { copied, copy } = useCopy();
  return (
    <div className="zq-row zq-copy-row">
      <div className="zq-row-text">
        <span className="zq-dim">{label}</span>
        <div className="zq-copy-value">{secret ? '••••••••' : value}</div>
      </div>
      <button type="button" className="zq-icon-button" aria-label={copied ? t('copied') : t('copy')} onClick={() => void copy(value, 'row', { secret }).catch(() => {})}>
        {copied ? <Check aria-hidden="true" /> : <Copy aria-hidden="true" />}
      </button>
    </div>
  );
}

/** The remaining share of a one-time code's period as a ring. */
export function CountdownRing({ secondsLeft, period }: { secondsLeft: number; period: number }) {
  const share = period > 0 ? Math.max(0, Math.min(1, secondsLeft / period)) : 0;
  return (
    <svg viewBox="0 0 36 36" className={`zq-ring zq-ring-compact${secondsLeft <= 5 ? ' zq-ring-warning' : ''}`} role="img" aria-label={`${secondsLeft}s`}>
      <circle cx="18" cy="18" r="15.9155" className="zq-ring-track" />
      <circle cx="18" cy="18" r="15.9155" className="zq-ring-fill" strokeDasharray={`${share * 100} 100`} />
    </svg>
  );
}

export function FeatureIntroCard({ icon, title, children, action }: { icon?: ReactNode; title: ReactNode; children: ReactNode; action?: ReactNode }) {
  return (
    <div className="zq-intro-card">
      {icon && <div className="zq-intro-icon">{icon}</div>}
      <h3>{title}</h3>
      <div>{children}</div>
      {action}
    </div>
  );
}

export function TileRow({ tile, title, detail, onEdit }: { tile?: ReactNode; title: ReactNode; detail?: ReactNode; onEdit?: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="zq-row zq-tile-row">
      {tile}
      <div className="zq-row-text">
        <div>{title}</div>
        {detail && <div className="zq-hint">{detail}</div>}
      </div>
      {onEdit && (
        <button type="button" className="zq-icon-button" aria-label={t('edit')} onClick={onEdit}>
          <PencilSimple aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

export function MenuItem({ icon, label, hint, onSelect, danger = false }: { icon?: ReactNode; label: ReactNode; hint?: ReactNode; onSelect: () => void; danger?: boolean }) {
  return (
    <button type="button" role="menuitem" className={`zq-menu-item${danger ? ' zq-tone-danger' : ''}`} onClick={onSelect}>
      <span className="zq-menu-icon">{icon}</span>
      <span className="zq-menu-label">{label}</span>
      {hint && <span className="zq-dim">{hint}</span>}
    </button>
  );
}

export function ThemeSwatchCard({ name, colors, selected, onSelect }: { name: string; colors: string[]; selected: boolean; onSelect: () => void }) {
  return (
    <button type="button" role="radio" aria-checked={selected} className={`zq-swatch-card${selected ? ' zq-selected' : ''}`} onClick={onSelect}>
      <span className="zq-swatch-colors" aria-hidden="true">
        {colors.map((color, index) => (
          <span key={index} style={{ background: color }} />
        ))}
      </span>
      <span>{name}</span>
    </button>
  );
}

export function VaultFormFooter({ onSave, onCancel, saving = false, canSave = true }: { onSave: () => void; onCancel: () => void; saving?: boolean; canSave?: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="zq-modal-footer zq-modal-footer-bar">
      <button type="button" className="zq-button zq-button-quiet" onClick={onCancel}>
        {t('cancel')}
      </button>
      <button type="button" className="zq-button zq-button-primary" onClick={onSave} disabled={!canSave || saving} aria-busy={saving}>
        {t('save')}
      </button>
    </div>
  );
}

/** Touch screens only: drops the on-screen keyboard by blurring the focused field. */
export function HideKeyboardButton({ visible }: { visible: boolean }) {
  const { t } = useTranslation();
  if (!visible) return null;
  return (
    <button type="button" className="zq-icon-button" aria-label={t('hideKeyboard')} onPointerDown={(event) => event.preventDefault()} onClick={() => (document.activeElement as HTMLElement | null)?.blur()}>
      <KeyboardIcon aria-hidden="true" />
    </button>
  );
}
