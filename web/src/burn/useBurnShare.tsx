// The notes view's side of burn links: a note asked for (from the row, share or note menu) is
// checked for shareable content and opens the dialog; a made link is counted in the usage figures.
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { deployment } from '../boot/config';
import { isDemo } from '../core/demoMode';
import { ensureVaultLoaded } from '../i18n';
import { itemBackgroundColor, type PaletteColor } from '../itemStyles/itemStyles';
import { passGateFor } from '../notesView/pinGate';
import { showToast } from '../notesView/toasts';
import { platformKind } from '../platform/platform';
import { loadLocalSettings } from '../settings/settingsStore';
import { openSyncPanel } from '../sync/SyncPanel';
import { isUnsyncedLocalVault } from '../sync/localOnly';
import { useNarrow } from '../ui/mediaQuery';
import { burnableContent, type BurnField } from './burnContent';
import { linkOrigin, type BurnEnvironment } from './burnLink';
import { onBurnShareRequest } from './burnRequests';
import { storeBurnNote } from './burnService';
import { BurnShareDialog } from './BurnShareDialog';

export const MEDIA_ONLY_TOAST_MS = 5_000;

interface BurnTarget {
  title: string;
  color: PaletteColor | null;
  body: string;
  stripped: boolean;
  fields: BurnField[];
}

/** The browser and page this app runs in, as a link is made. */
export const appBurnEnvironment: BurnEnvironment = {
  demo: isDemo,
  unsynced: isUnsyncedLocalVault,
  online: () => navigator.onLine !== false,
  looks: () => {
    const data = document.documentElement.dataset;
    return { spacing: data.lineSpacing ?? '', noteFont: data.noteFont ?? '', nestedNumbers: data.nestedNumbers ?? '', checkedTaskStyle: data.checkedTaskStyle ?? '' };
  },
  origin: () => linkOrigin(platformKind, window.location.origin, deployment.marketingHost),
  store: storeBurnNote,
};

function recordBurnUsage(): void {
  if (isDemo() || isUnsyncedLocalVault()) return;
  void import('../export/appExports').then((module) => module.recordExportUsage('burn')).catch(() => undefined);
}

/** Listens for share requests while the notes view is mounted; answers the dialog to render. */
export function useBurnShare(lockedSections: readonly string[]): ReactNode {
  const { t } = useTranslation('notesChrome');
  const [target, setTarget] = useState<BurnTarget | null>(null);
  const narrow = useNarrow();

  useEffect(
    () =>
      onBurnShareRequest((note) => {
        void (async () => {
          // A protected note is shared only after its PIN, as any other copy of it leaves.
          if (!(await passGateFor([note], 'export', lockedSections))) return;
          await ensureVaultLoaded();
          const { fieldWords } = await import('../export/appExports');
          const content = burnableContent(note, fieldWords());
          if (!content) {
            showToast(t('burn.mediaOnly'), MEDIA_ONLY_TOAST_MS, { tone: 'danger' });
            return;
          }
          const settings = loadLocalSettings();
          const color = itemBackgroundColor(note.id, note.tags, note.folderId, settings.itemStyles, settings.tintNotes, { folderId: note.folderId ?? undefined }, settings.noteColorStyle);
          setTarget({ title: note.title, color, ...content });
        })();
      }),
    [lockedSections, t],
  );

  if (!target) return null;
  return (
    <BurnShareDialog
      title={target.title}
      body={target.body}
      fields={target.fields}
      color={target.color}
      font={null}
      imagesStripped={target.stripped}
      isMobile={narrow}
      environment={appBurnEnvironment}
      onCreated={recordBurnUsage}
      onOpenSync={() => {
        setTarget(null);
        openSyncPanel();
      }}
      onClose={() => setTarget(null)}
    />
  );
}
