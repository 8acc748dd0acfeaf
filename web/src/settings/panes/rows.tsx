// The rows the preference panes are made of: a labelled choice and a labelled switch, each carrying its setting id.
import type { ReactNode } from 'react';
import { Segmented } from '../../ui/Presentational';

export function ChoiceRow<T extends string>(props: { setting: string; label: ReactNode; hint?: ReactNode; value: T; options: ReadonlyArray<{ value: T; label: ReactNode }>; onChange: (value: T) => void; dimmed?: boolean; children?: ReactNode }) {
  const { setting, label, hint, value, options, onChange, dimmed, children } = props;
  return (
    <div className={`zq-row${dimmed ? ' zq-pane-dimmed' : ''}`} data-setting={setting}>
      <div className="zq-row-text">
        <span>{label}</span>
        {hint ? <p className="zq-hint">{hint}</p> : null}
      </div>
      <Segmented value={value} options={options} onChange={onChange} label={typeof label === 'string' ? label : setting} />
      {children}
    </div>
  );
}
