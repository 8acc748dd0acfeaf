// The settings window's Downloads category: the on-device plugins, and the tabs of the browser
// extension and the apps, which arrive with a later update.
import { lazy, Suspense, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { firstTab, PaneTabs } from '../panes/PaneTabs';
import '../panes/panes.css';

const PluginsPane = lazy(() => import('../../plugins/PluginsPane').then((module) => ({ default: module.PluginsPane })));

const TABS = ['plugins', 'extension', 'apps'] as const;
type DownloadsTab = (typeof TABS)[number];

export function DownloadsPane({ initialTab }: { initialTab: string | undefined }) {
  const { t } = useTranslation('settings');
  const [tab, setTab] = useState<DownloadsTab>(() => firstTab('downloads', TABS, initialTab));
  return (
    <>
      <PaneTabs pane="downloads" tabs={TABS.map((id) => ({ id, label: t(`plugins.tabs.${id}`) }))} current={tab} onChange={setTab} label={t('window.category.downloads')} />
      {tab === 'plugins' ? (
        <Suspense fallback={null}>
          <PluginsPane />
        </Suspense>
      ) : (
        <p className="zq-hint" data-pane-pending="">{t('window.pending')}</p>
      )}
    </>
  );
}
