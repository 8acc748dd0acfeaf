// The canvas's hotkeys window, opened from the toolbar or with "?".
import { useTranslation } from 'react-i18next';
import { Modal } from '../ui/Modal';

const isMac = () => /Mac|iPhone|iPad/.test(navigator.platform);

export function CanvasHotkeys({ onClose }: { onClose(): void }) {
  const { t } = useTranslation('canvas');
  const mod = isMac() ? '⌘' : 'Ctrl';
  const sections: [string, [string, string][]][] = [
    ['keys.mindSection', [
      ['Tab', t('mind.addChild')], ['Enter', t('mind.addSibling')], [t('keys.editKey'), t('mind.editNode')], ['Space', t('mind.collapse')],
      [t('keys.moveKeys'), t('keys.moveNodes')], [t('keys.deleteKeys'), t('tools.delete')],
    ]],
    ['keys.boardSection', [
      [`${mod}+Z`, t('keys.undo')], [isMac() ? `${mod}+Shift+Z` : 'Ctrl+Y', t('keys.redo')], [`${mod}+C / ${mod}+V`, t('keys.copyPaste')],
      [`${mod}+D`, t('keys.duplicate')], [t('keys.shiftDrag'), t('keys.boxSelect')], [`${mod}+K`, t('keys.switcher')], ['?', t('keys.help')], ['Esc', t('keys.escape')],
    ]],
  ];
  return (
    <Modal title={t('keys.title')} onClose={onClose} className="zq-canvas-hotkeys">
      {sections.map(([heading, rows]) => (
        <section key={heading}>
          <h3>{t(heading)}</h3>
          <dl>
            {rows.map(([keys, what]) => (
              <div key={what}><dt><kbd>{keys}</kbd></dt><dd>{what}</dd></div>
            ))}
          </dl>
        </section>
      ))}
    </Modal>
  );
}
