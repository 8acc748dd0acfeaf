// The own-storage tab in a window of its own, over the app's native bridge.
import { useTranslation } from 'react-i18next';
import { openSyncPanel } from '../sync/SyncPanel';
import { Modal } from '../ui/Modal';
import { OwnStorageTab } from './OwnStorageTab';
import { ownStorageNative } from './ownStoragePlatform';

export function OwnStoragePane({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation('settings');
  return (
    <Modal title={t('ownStorageEntry')} onClose={onClose} className="zq-own-storage-pane">
      <OwnStorageTab
        native={ownStorageNative}
        onOpenSync={() => {
          onClose();
          openSyncPanel();
        }}
      />
    </Modal>
  );
}
