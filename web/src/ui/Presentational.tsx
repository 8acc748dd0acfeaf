// Small presentational pieces shared by every screen.
import { Check, Copy, Info, Warning, WarningOctagon, CheckCircle, CaretLeft, X } from '@phosphor-icons/react';
import { useId, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useCopy } from './copySecret';

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="zq-kbd">{children}</kbd>;
}

export function Separator({ vertical = false }: { vertical?: boolean }) {
  return <div role="separator" aria-orientation={vertical ? 'vertical' : 'horizontal'} className={vertical ? 'zq-separator-v' : 'zq-separator'} />;
}

export function CopyIconButton({ text, secret = false, label }: { text: string; secret?: boolean; label?: string }) {
  const { t } = useTranslation();
  const { copied, copy } = useCopy();
  return (
    <button type="button" className="zq-icon-button" aria-label={copied ? t('copied') : (label ?? t('copy'))} onClick={() => void copy(text, 'button', { secret }).catch(() => {})}>
      {copied ? <Check aria-hidden="true" /> : <Copy aria-hidden="true" />}
    </button>
  );
}

const TONE_ICONS = { info: Info, warning: Warning, danger: WarningOctagon, success: CheckCircle } as const;

export function IconBadge({ tone, size = 'small' }: { tone: keyof typeof TONE_ICONS; size?: 'small' | 'large' }) {
  const Icon = TONE_ICONS[tone];
  return (
    <span className={`zq-icon-badge zq-tone-${tone} zq-icon-badge-${size}`} aria-hidden="true">
      <Icon size={size === 'large' ? 28 : 18} />
    </span>
  );
}

export function FormField({ label, hint, error, children }: { label: ReactNode; hint?: ReactNode; error?: ReactNode; children: (id: string, describedBy?: string) => ReactNode }) {
  const id = useId();
  const describedBy = error ? `${id}-error` : hint ? `${id}-hint` : undefined;
  return (
    <div className="zq-field">
      <label htmlFor={id}>{label}</label>
      {children(id, describedBy)}
      {hint && !error && <p id={`${id}-hint`} className="zq-hint">{hint}</p>}
      {error && <p id={`${id}-error`} className="zq-error" role="alert">{error}</p>}
    </div>
  );
}

export function SwitchRow({ label, description, checked, onChange, setting }: { label: ReactNode; description?: ReactNode; checked: boolean; onChange: (checked: boolean) => void; setting?: string }) {
  const id = useId();
  return (
    <div className="zq-row" data-setting={setting}>
      <div className="zq-row-text">
        <label htmlFor={id}>{label}</label>
        {description && <p className="zq-hint">{description}</p>}
      </div>
      <button id={id} type="button" role="switch" aria-checked={checked} className={`zq-switch${checked ? ' zq-on' : ''}`} onClick={() => onChange(!checked)}>
        <span className="zq-switch-knob" />
      </button>
    </div>
  );
}

export function Segmented<T extends string>({ value, options, onChange, label }: { value: T; options: ReadonlyArray<{ value: T; label: ReactNode }>; onChange: (value: T) => void; label: string }) {
  return (
    <div role="radiogroup" aria-label={label} className="zq-segmented">
      {options.map((option) => (
        <button key={option.value} type="button" role="radio" aria-checked={option.value === value} className={option.value === value ? 'zq-segment zq-selected' : 'zq-segment'} onClick={() => onChange(option.value)}>
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function Disclosure({ summary, children, defaultOpen = false }: { summary: ReactNode; children: ReactNode; defaultOpen?: boolean }) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <div className="zq-disclosure-block">
      <button type="button" className="zq-disclosure" aria-expanded={open} onClick={() => setOpen(!open)}>
        {summary}
      </button>
      {open && <div>{children}</div>}
    </div>
  );
}

export function InfoCard({ tone = 'info', title, children }: { tone?: 'info' | 'warning' | 'danger' | 'success'; title?: ReactNode; children: ReactNode }) {
  return (
    <div className={`zq-info-card zq-tone-${tone}`}>
      <IconBadge tone={tone} />
      <div>
        {title && <strong>{title}</strong>}
        <div>{children}</div>
      </div>
    </div>
  );
}

export function CodeBox({ code }: { code: string }) {
  return (
    <div className="zq-code-box">
      <pre>{code}</pre>
      <CopyIconButton text={code} />
    </div>
  );
}

export function RemovableChip({ label, onRemove, removeLabel }: { label: ReactNode; onRemove: () => void; removeLabel: string }) {
  return (
    <span className="zq-chip">
      {label}
      <button type="button" className="zq-chip-remove" aria-label={removeLabel} onClick={onRemove}>
        <X aria-hidden="true" size={10} />
      </button>
    </span>
  );
}

export function BackHeader({ title, onBack, backLabel }: { title: ReactNode; onBack: () => void; backLabel: string }) {
  return (
    <div className="zq-back-header">
      <button type="button" className="zq-icon-button" aria-label={backLabel} onClick={onBack}>
        <CaretLeft aria-hidden="true" className="zq-flip-rtl" />
      </button>
      <h2>{title}</h2>
    </div>
  );
}

export function ToolbarGroup({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div role="group" aria-label={label} className="zq-toolbar-group">
      {children}
    </div>
  );
}
