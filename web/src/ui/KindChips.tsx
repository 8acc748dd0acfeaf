import { X } from '@phosphor-icons/react';
import type { ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { COMPACT_KIND_COUNT, kindAccessibleLabel, offeredKinds } from './kindChips';
import { SelectMenu } from './SelectMenu';

export interface Kind {
  key: string;
  label: string;
  Icon?: ComponentType<{ size?: number; 'aria-hidden'?: boolean }>;
  count: number;
}

export function KindChips({ kinds, selected, onSelect }: { kinds: readonly Kind[]; selected: string | null; onSelect: (key: string | null) => void }) {
  const { i18n } = useTranslation();
  const offered = offeredKinds(kinds, selected);
  if (offered.length < 2) return null;
  const compact = offered.length >= COMPACT_KIND_COUNT;
  return (
    <div className={`zq-kind-chips${compact ? ' zq-compact' : ''}`} role="toolbar">
      {offered.map(({ key, label, Icon, count }) => (
        <button
          key={key}
          type="button"
          className={key === selected ? 'zq-chip zq-chip-selected' : 'zq-chip'}
          aria-pressed={key === selected}
          aria-label={kindAccessibleLabel(label, count, i18n.language)}
          onClick={() => onSelect(key === selected ? null : key)}
        >
          {Icon && <Icon size={16} aria-hidden={true} />}
          {!compact && <span>{label}</span>}
        </button>
      ))}
    </div>
  );
}

export function KindMenu({ kinds, selected, allKey, onSelect, ariaLabel }: { kinds: readonly Kind[]; selected: string; allKey: string; onSelect: (key: string) => void; ariaLabel: string }) {
  const { t } = useTranslation();
  const offered = offeredKinds(kinds, selected, allKey);
  if (offered.length < 2) return null;
  return (
    <div className="zq-kind-menu">
      <SelectMenu
        value={selected}
        ariaLabel={ariaLabel}
        onChange={onSelect}
        options={offered.map((kind) => ({ value: kind.key, label: `${kind.label} (${kind.count})` }))}
      />
      {selected !== allKey && (
        <button type="button" className="zq-icon-button" aria-label={t('clear')} onClick={() => onSelect(allKey)}>
          <X aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
