// What a quick-add line reads as, shown under the switcher's field and the guide's try field.
import { useTranslation } from 'react-i18next';
import type { QuickPreview } from './quickPreview';

export function QuickPreviewView({ preview, className, onPlain }: { preview: QuickPreview; className?: string; onPlain: (text: string) => void }) {
  const { t } = useTranslation('notes');
  return (
    <div className={className === undefined ? 'zq-quick-switcher-preview' : `zq-quick-switcher-preview ${className}`} aria-live="polite">
      <span>{t('quickSwitcher.readsAs')}</span> <strong data-preview-title>{preview.title}</strong>
      {preview.chips.map((chip) => (
        <span key={chip.text} className={`zq-quick-chip zq-quick-chip-${chip.tone}`}>
          {chip.text}
        </span>
      ))}
      {preview.plain ? (
        <p>
          {t('quickSwitcher.noSymbols')}{' '}
          <button type="button" className="zq-quick-switcher-plain" onClick={() => onPlain(preview.plain ?? '')}>
            {preview.plain}
          </button>
        </p>
      ) : null}
    </div>
  );
}
