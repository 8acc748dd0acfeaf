// The effect picker of the tasks pane: search, category filters, a box per effect, and the footer
// with the reset, "Random (All)", the checked filter and the bulk button. Ticks preview the effect.
import { useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CHECKBOX_EFFECTS, CHECKBOX_EFFECT_CATEGORIES, RANDOM_EFFECT, type CheckboxEffectCategory } from './catalogue';
import { bulkAction, chooseRandom, chosenIds, deselectShown, effectiveFilter, selectShown, shownEffects, toggleEffect, type PickerChange } from './effectPicker';
import { sortedEffects, type EffectFilter } from './pick';

const CATEGORIES = Object.keys(CHECKBOX_EFFECT_CATEGORIES) as CheckboxEffectCategory[];

/** Plays `id` over a ticked box in the picker; the row's measure, or a short stretch when the box stands alone. */
function previewOver(id: string, box: HTMLElement) {
  const rect = box.getBoundingClientRect();
  const row = box.closest('label');
  const rtl = getComputedStyle(box).direction === 'rtl';
  const rowRect = row?.getBoundingClientRect();
  const centre = rect.left + rect.width / 2;
  const rowWidth = rowRect ? (rtl ? centre - rowRect.left : rowRect.right - centre) : Math.max(96, rect.width * 1.2);
  import('./engine')
    .then((engine) => engine.playCheckboxEffect(id, rect, { rowWidth, textOffset: rect.width / 2 + 8, rtl, rowEl: row, boxEl: box }))
    .catch((error: unknown) => console.warn('[effects] preview failed:', error));
}

export function EffectPicker({ enabled, effects, onEffectsChange, resetButton }: { enabled: boolean; effects: readonly string[]; onEffectsChange: (list: string[]) => void; resetButton: ReactNode }) {
  const { t, i18n } = useTranslation('settings');
  const [filter, setFilter] = useState<EffectFilter>('all');
  const [search, setSearch] = useState('');
  const lastPreview = useRef<string | null>(null);
  const label = (id: string) => t(`appearance.checkboxEffects.items.${id}`);
  const categoryLabel = (category: string) => t(`appearance.checkboxEffects.categories.${category}`);
  // Labels change only with the language.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const entries = useMemo(() => sortedEffects(CHECKBOX_EFFECTS, label, i18n.language), [i18n.language, t]);
  const chosen = chosenIds(effects);
  const chosenSet = new Set(chosen);
  const random = effects.includes(RANDOM_EFFECT);
  const active = effectiveFilter(filter, effects);
  const shown = shownEffects(entries, active, search, effects, categoryLabel);
  const bulk = bulkAction(shown, entries.length, effects);

  const apply = (change: PickerChange, box?: HTMLElement | null) => {
    onEffectsChange(change.list);
    if (change.preview === null) return;
    lastPreview.current = change.preview;
    const target = box ?? document.querySelector<HTMLElement>(`[data-effect-id="${change.preview}"] input`);
    if (target) previewOver(change.preview, target);
  };

  const filterButton = (value: EffectFilter, text: string) => (
    <button key={value} type="button" className="zq-effect-filter" aria-pressed={active === value} onClick={() => setFilter(value)}>
      {text}
    </button>
  );

  return (
    <div className="zq-effect-picker" data-effect-picker="">
      {enabled && (
        <>
          <input type="search" className="zq-effect-search" value={search} placeholder={t('appearance.checkboxEffects.filter')} aria-label={t('appearance.checkboxEffects.filter')} onChange={(event) => setSearch(event.target.value)} />
          <div className="zq-effect-filters" role="group">
            {filterButton('all', t('appearance.checkboxEffects.all', { number: entries.length }))}
            {CATEGORIES.map((category) => filterButton(category, categoryLabel(category)))}
            {chosen.length > 0 && filterButton('checked', t('appearance.checkboxEffects.checked', { number: chosen.length }))}
          </div>
          <ul className="zq-effect-list">
            {shown.map((entry) => (
              <li key={entry.id} data-effect-id={entry.id}>
                <label>
                  <input type="checkbox" checked={chosenSet.has(entry.id)} onChange={(event) => apply(toggleEffect(effects, entry.id, event.target.checked), event.currentTarget)} />
                  <span>{entry.label}</span>
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
      <div className="zq-pane-footer zq-effect-footer">
        {resetButton}
        {enabled && (
          <>
            <button
              type="button"
              aria-pressed={random}
              onClick={() => {
                if (filter === 'checked') setFilter('all');
                apply(chooseRandom(lastPreview.current));
              }}
            >
              {t('appearance.checkboxEffects.random')}
            </button>
            {chosen.length > 0 && filterButton('checked', t('appearance.checkboxEffects.checked', { number: chosen.length }))}
            {bulk === 'select' && (
              <button type="button" onClick={() => apply(selectShown(effects, shown))}>
                {t('appearance.checkboxEffects.selectAll')}
              </button>
            )}
            {bulk === 'deselect' && (
              <button type="button" onClick={() => apply(deselectShown(effects, shown))}>
                {t('appearance.checkboxEffects.deselectAll')}
              </button>
            )}
          </>
        )}
      </div>
    </div>
  );
}
