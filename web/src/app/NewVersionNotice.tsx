import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { hasPendingSaves, simulateUnload } from '../editor/flushStash';
import { isDesktop } from '../platform/platform';
import { watchForNewVersion } from '../sync/syncPause';
import { whenReloadLockFree } from '../lock/appReLock';
import { UpdateToastCard } from '../ui/UpdateToastCard';
import { isMakersOwnService } from '../updates/releaseConfig';
import { openChangelog } from '../updates/updates';

// The web app learns of a newer front end on its server and offers to load it. The desktop program
// gets its updates through its own updater and never shows this.

const SAVE_WAIT_MIN_MS = 300;
const SAVE_WAIT_MAX_MS = 2_000;

async function refreshAfterSaves(): Promise<void> {
  simulateUnload();
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, SAVE_WAIT_MIN_MS));
  while (hasPendingSaves() && Date.now() - started < SAVE_WAIT_MAX_MS) await new Promise((resolve) => setTimeout(resolve, 50));
  whenReloadLockFree('reload', () => window.location.reload());
}

export function NewVersionNotice() {
  const { t } = useTranslation('shell');
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => (isDesktop() ? undefined : watchForNewVersion(setVersion)), []);
  if (version === null) return null;
  return (
    <UpdateToastCard
      tone="info"
      title={t('newVersion.title')}
      version={version}
      // Another service's web app may not be the maker's release, so the maker's changelog would not describe it.
      {...(isMakersOwnService() ? { onChangelog: openChangelog } : {})}
      action={{ label: t('newVersion.refresh'), onClick: () => void refreshAfterSaves() }}
      onDismiss={() => setVersion(null)}
      marker={{ 'data-new-version': '' }}
    />
  );
}
