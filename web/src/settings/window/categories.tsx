// The settings window's categories in rail order, each with the pane this build has for it. A
// category whose pane another area brings later shows a short note until then.
import {
  ArrowsLeftRight, ChartBar, CloudArrowUp, Database, DownloadSimple, Gear, GlobeSimple, Info, Keyboard, ListBullets, Lock, PaintBrush,
  Pulse, Question, SquaresFour, Calendar, CheckSquare, Copy, TerminalWindow, TextAa, User, UserCircle, DeviceMobile, Toolbox,
} from '@phosphor-icons/react';
import type { ReactNode } from 'react';
import { CustodySection } from '../../custody/CustodySection';
import { DeviceList } from '../../devices/DeviceList';
import { InactivityWipeSection } from '../../sync/InactivityWipeSection';
import { helpPath } from '../../i18n/locales';
import { AboutModal } from '../../about/AboutModal';
import { deployment } from '../../boot/config';
import { SecurityTabs, type SecurityTab } from '../../lock/SecurityModal';
import { CATEGORY_IDS, categoryLabelKey, type CategoryId, type SettingsConditions } from './settingEntries';
import type { CategoryGroup, Navigate, SettingsCategory } from './settingsLayout';
import { CommandLineLauncher, OwnStorageLauncher, TransferPane } from './featurePanes';
import { DateTimePane } from './DateTimePane';
import { DownloadsPane } from './DownloadsPane';
import { VedudEventsTab } from '../../notesView/VedudGuideTab';
import { SystemPane } from './SystemPane';
import { AppearanceSheet, LOOK_PANES, type LookPane } from '../panes/AppearanceSheet';
import { HotkeysPane, type HotkeysTab } from '../../shortcuts';
import { TrackersPane } from '../../trackers/TrackersPane';
import { WellnessPane } from '../../trackers/WellnessPane';

type Translate = (key: string) => string;

const GROUP_OF: Record<CategoryId, CategoryGroup> = {
  stats: 'data', templates: 'data', import: 'data', backup: 'data', storage: 'data',
  design: 'preferences', editor: 'preferences', tasks: 'preferences', formatBar: 'preferences', lists: 'preferences', trackers: 'preferences', language: 'preferences', date: 'preferences',
  plan: 'account', security: 'account', me: 'account',
  hotkeys: 'device', system: 'device', autofill: 'device',
  downloads: 'app', commandLine: 'app', about: 'app', help: 'app',
};

// The rail lists the groups in order; within a group, categories keep this order.
const RAIL_ORDER: readonly CategoryId[] = [
  'stats', 'templates', 'import', 'backup', 'storage', 'design', 'editor', 'tasks', 'formatBar', 'lists', 'trackers', 'language', 'date',
  'plan', 'security', 'me', 'hotkeys', 'system', 'autofill', 'downloads', 'commandLine', 'about', 'help',
];

const ICONS: Record<CategoryId, ReactNode> = {
  stats: <ChartBar aria-hidden="true" />, templates: <Copy aria-hidden="true" />, import: <ArrowsLeftRight aria-hidden="true" />,
  backup: <CloudArrowUp aria-hidden="true" />, storage: <Database aria-hidden="true" />, design: <PaintBrush aria-hidden="true" />,
  editor: <TextAa aria-hidden="true" />, tasks: <CheckSquare aria-hidden="true" />, formatBar: <Toolbox aria-hidden="true" />,
  lists: <ListBullets aria-hidden="true" />, trackers: <Pulse aria-hidden="true" />, language: <GlobeSimple aria-hidden="true" />,
  date: <Calendar aria-hidden="true" />, plan: <UserCircle aria-hidden="true" />, security: <Lock aria-hidden="true" />, me: <User aria-hidden="true" />,
  hotkeys: <Keyboard aria-hidden="true" />, system: <Gear aria-hidden="true" />, autofill: <DeviceMobile aria-hidden="true" />,
  downloads: <DownloadSimple aria-hidden="true" />, commandLine: <TerminalWindow aria-hidden="true" />, about: <Info aria-hidden="true" />,
  help: <Question aria-hidden="true" />,
};

/** Panes that other areas of the app hand in; a missing one shows the "not here yet" note. */
export type PaneSlots = Partial<Record<CategoryId, SettingsCategory['render']>>;

export interface CategoryInputs {
  t: Translate;
  conditions: SettingsConditions;
  locale: string;
  onImported: (text: string) => void;
  /** The feed named a newer version: the About entry carries the "Update available" badge. */
  updateAvailable?: boolean;
  slots?: PaneSlots;
}

function Pending({ t }: { t: Translate }) {
  return <p className="zq-hint" data-pane-pending="">{t('settings:window.pending')}</p>;
}

const SECURITY_TABS: readonly string[] = ['lock', 'pin', 'twoFactor', 'phrase'];
const HOTKEY_TABS: readonly string[] = ['typing', 'drawing', 'vedud'];

export function settingsCategories({ t, conditions, locale, onImported, updateAvailable = false, slots = {} }: CategoryInputs): SettingsCategory[] {
  const own: PaneSlots = {
    stats: (_navigate, tab) => <WellnessPane {...(tab ? { initialTab: tab } : {})} />,
    trackers: () => <TrackersPane />,
    import: (_navigate, tab) => <TransferPane section="data" initialTab={tab} onImported={onImported} />,
    backup: (_navigate, tab) => <TransferPane section="backup" initialTab={tab} onImported={onImported} />,
    storage: () => (conditions.ownStorageOpen ? <OwnStorageLauncher /> : <Pending t={t} />),
    security: (_navigate, tab) => <SecurityTabs {...(tab && SECURITY_TABS.includes(tab) ? { initialTab: tab as SecurityTab } : {})} />,
    me: () => (
      <>
        <section data-setting="me.thisDevice">
          <h3>{t('settings:window.devices')}</h3>
          <DeviceList />
        </section>
        {!conditions.demo && <InactivityWipeSection />}
      </>
    ),
    // Key custody is the Account section's own row (its "Key custody" tab in search results); the
    // rest of the section arrives with a later update.
    plan: () => (
      <>
        {!conditions.demo && (
          <div data-setting="security.custody">
            <CustodySection />
          </div>
        )}
        <Pending t={t} />
      </>
    ),
    system: () => <SystemPane />,
    date: (navigate, tab) => (
      <DateTimePane
        {...(tab ? { initialTab: tab } : {})}
        vedud={<VedudEventsTab onOpenQuickTasks={() => navigate('tasks', 'vedud')} onOpenAllActions={() => navigate('hotkeys', 'vedud')} />}
      />
    ),
    hotkeys: (navigate, tab) => (
      <HotkeysPane {...(tab && HOTKEY_TABS.includes(tab) ? { initialTab: tab as HotkeysTab } : {})} onOpenTasksVedud={() => navigate('tasks', 'vedud')} onOpenCalendarVedud={() => navigate('date', 'vedud')} />
    ),
    ...Object.fromEntries(
      LOOK_PANES.map((pane: LookPane) => [
        pane,
        (navigate: Navigate, tab: string | undefined) => (
          <AppearanceSheet embedded pane={pane} {...(tab ? { initialTab: tab } : {})} onOpenVedudActions={() => navigate('hotkeys', 'vedud')} />
        ),
      ]),
    ),
    downloads: (_navigate, tab) => <DownloadsPane initialTab={tab} />,
    commandLine: (_navigate: Navigate, tab: string | undefined) => <CommandLineLauncher {...(tab ? { tab } : {})} />,
    about: () => <AboutModal embedded />,
  };
  const shown = (id: CategoryId) => {
    if (id === 'system') return conditions.desktopApp;
    if (id === 'autofill') return conditions.phoneApp;
    return true;
  };
  const host = deployment.marketingHost === '' ? window.location.origin : `https://${deployment.marketingHost}`;
  return RAIL_ORDER.filter((id) => CATEGORY_IDS.includes(id) && shown(id)).map((id) => {
    const render = slots[id] ?? own[id];
    return {
      id,
      label: t(id === 'hotkeys' && conditions.touchOnly ? 'settings:window.hotkeysTouch' : categoryLabelKey(id)),
      ...(id === 'commandLine' ? { title: t('settings:window.commandLineTitle') } : {}),
      group: GROUP_OF[id],
      icon: ICONS[id] ?? <SquaresFour aria-hidden="true" />,
      ...(id === 'about' && updateAvailable ? { badgeTip: t('common:update.available') } : {}),
      ...(id === 'help' ? { href: `${host}${helpPath(locale)}` } : { render: render ?? (() => <Pending t={t} />) }),
    };
  });
}
