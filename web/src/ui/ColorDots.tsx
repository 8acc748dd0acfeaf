// A "none" dot and one dot per palette colour. The palette belongs to the item styles, which
// register it here; until then only "none" is offered.
import { Check } from '@phosphor-icons/react';

export interface PaletteColor {
  id: string;
  swatch: string;
}

let palette: readonly PaletteColor[] = [];

export function registerItemPalette(colors: readonly PaletteColor[]): void {
  palette = colors;
}

export function ColorDots({ selected, inherited, noneLabel, colorLabel, onPick }: { selected: string; inherited?: string; noneLabel: string; colorLabel: (id: string) => string; onPick: (id: string) => void }) {
  const dots = [{ id: 'none', swatch: 'transparent' }, ...palette];
  return (
    <div className="zq-color-dots" role="radiogroup">
      {dots.map((dot) => (
        <button
          key={dot.id}
          type="button"
          role="radio"
          aria-checked={dot.id === selected}
          aria-label={dot.id === 'none' ? noneLabel : colorLabel(dot.id)}
          className={`zq-color-dot${dot.id === 'none' ? ' zq-color-none' : ''}${dot.id === inherited ? ' zq-inherited' : ''}`}
          style={{ background: dot.swatch }}
          onClick={() => onPick(dot.id)}
        >
          {dot.id === selected && <Check aria-hidden="true" size={14} />}
        </button>
      ))}
    </div>
  );
}
