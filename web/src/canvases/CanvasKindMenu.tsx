// The drawings view's New menu: canvas kinds grouped as the view shows them, and drawings.
import { useTranslation } from 'react-i18next';
import { ensureCanvasLoaded } from '../i18n';
import { useTextsLoaded } from '../i18n/useTextsLoaded';
import type { CanvasKind } from './canvasDoc';
import { KIND_GROUPS } from './canvasNew';

export type NewDrawingsKind = CanvasKind | 'drawing' | 'doodle';

export function CanvasKindMenu({ onPick }: { onPick(kind: NewDrawingsKind): void }) {
  const { t } = useTranslation('canvas');
  const ready = useTextsLoaded(ensureCanvasLoaded);
  if (!ready) return null;
  return (
    <div role="menu" className="zq-new-vault-menu zq-canvas-kind-menu" aria-label={t('newMenu')}>
      {KIND_GROUPS.map(({ group, kinds }) => (
        <div key={group} role="group" aria-label={t(`groups.${group}`)} data-new-group={group}>
          <div className="zq-menu-heading" aria-hidden="true">{t(`groups.${group}`)}</div>
          {kinds.map((kind) => (
            <button key={kind} type="button" role="menuitem" data-kind={kind} onClick={() => onPick(kind as NewDrawingsKind)}>
              {t(`kinds.${kind}`)}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
