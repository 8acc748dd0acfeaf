import { useRef } from 'react';

export interface ScaleRowProps {
  min: number;
  max: number;
  value: number | null;
  onChange: (value: number) => void;
  onClear?: () => void;
  label: string;
  tileClass?: (value: number) => string | undefined;
  startLabel?: string;
  endLabel?: string;
}

/** Numbered radio tiles; arrows move between them and only one tile takes Tab focus. */
export function ScaleRow({ min, max, value, onChange, onClear, label, tileClass, startLabel, endLabel }: ScaleRowProps) {
  const row = useRef<HTMLDivElement>(null);
  const values = Array.from({ length: max - min + 1 }, (_, index) => min + index);
  const focusable = value ?? min;
  const move = (from: number, delta: number) => {
    const rtl = row.current ? getComputedStyle(row.current).direction === 'rtl' : false;
    const next = Math.min(max, Math.max(min, from + (rtl ? -delta : delta)));
    row.current?.querySelector<HTMLElement>(`[data-scale-value="${next}"]`)?.focus();
  };
  return (
    <div className="zq-scale">
      <div ref={row} role="radiogroup" aria-label={label} className="zq-scale-row">
        {values.map((item) => (
          <button
            key={item}
            type="button"
            role="radio"
            aria-checked={item === value}
            tabIndex={item === focusable ? 0 : -1}
            data-scale-value={item}
            className={`zq-scale-tile${item === value ? ' zq-selected' : ''}${tileClass ? ` ${tileClass(item) ?? ''}` : ''}`}
            onClick={() => (item === value && onClear ? onClear() : onChange(item))}
            onKeyDown={(event) => {
              if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
                event.preventDefault();
                move(item, event.key === 'ArrowRight' ? 1 : -1);
              }
            }}
          >
            {item}
          </button>
        ))}
      </div>
      {(startLabel || endLabel) && (
        <div className="zq-scale-labels">
          <span>{startLabel}</span>
          <span>{endLabel}</span>
        </div>
      )}
    </div>
  );
}

export function MoodScale(props: Omit<ScaleRowProps, 'min' | 'max' | 'startLabel' | 'endLabel' | 'tileClass'> & { lowAnchor: string; highAnchor: string }) {
  const { lowAnchor, highAnchor, ...rest } = props;
  return (
    <ScaleRow
      {...rest}
      min={1}
      max={10}
      startLabel={`1 · ${lowAnchor}`}
      endLabel={`10 · ${highAnchor}`}
      tileClass={(value) => `zq-mood-${value}`}
    />
  );
}
