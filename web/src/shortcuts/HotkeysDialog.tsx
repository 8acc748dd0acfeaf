// The hotkeys view: the Hotkeys pane in a dialog over the main window, opened with "?".
import type { ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../ui/Modal';
import { HotkeysPane } from './HotkeysPane';

export function HotkeysDialog({ onClose }: { onClose: () => void }): ReactElement {
  const { t } = useTranslation('hotkeys');
  return (
    <Modal title={t('title')} onClose={onClose} className="zq-hotkeys-dialog">
      <HotkeysPane />
    </Modal>
  );
}
