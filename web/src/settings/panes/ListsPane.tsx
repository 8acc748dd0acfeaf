// The lists pane: how the app opens and shows items (general), which views the sidebar and the All
// list hold and in what order (sidebar), and the spaces.
import { DotsSixVertical } from '@phosphor-icons/react';
import { useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { readText, writeText } from '../../core/storage';
import { HelpQuestions } from '../../help/HelpQuestions';
import { SPACE_IDS, enabledSpaces, hasDefaultName, isSpareSpace, setSpaceName, setSpareOn, spaceInfo, validateSpaceName, SPACE_NAME_MAX, type SpaceId } from '../../spaces/spaces';
import { isLocalOnly } from '../../sync/localOnly';
import { useLooks } from '../../themes/looks';
import { SwitchRow } from '../../ui/Presentational';
import { ContextMenu, boxOf, type MenuEntry } from '../../ui/ContextMenu';
import { dropSide, nearestReorderItem } from '../../ui/dragReorder';
import type { Box } from '../../ui/placement';
import { SelectMenu } from '../../ui/SelectMenu';
import { ConfirmButton } from '../../ui/twoStepConfirm';
import { DragPreview, useDragReorder } from '../../ui/useDragReorder';
import { isShownInAll, toggleHiddenEntry, type UserSettings } from '../userSettings';
import { setReopenLastOpen, useReopenLastOpen } from './listPlace';
import { firstTab, PaneTabs } from './PaneTabs';
import { SIDEBAR_VIEWS, hasAllColumn, resetListFields, shownStartView, placeView, sidebarOrder, startViewChoices, stepView } from './paneRules';
import { ChoiceRow } from './rows';
import { useSettingsRecord, type MutateSettings } from './useSettingsRecord';
import './panes.css';

export const OPEN_IN_TABS_KEY = 'tessellarium.openInTabs';
type Tab = 'general' | 'sidebar' | 'spaces';

const tabListeners = new Set<() => void>();
const subscribeTabs = (listener: () => void) => {
  tabListeners.add(listener);
  return () => {
    tabListeners.delete(listener);
  };
};
function setOpenInTabs(on: boolean): void {
  writeText(OPEN_IN_TABS_KEY, on ? '1' : '0');
  for (const listener of [...tabListeners]) listener();
}

export function ListsPane({ initialTab }: { initialTab?: string } = {}) {
  const { t } = useTranslation('settings');
  const [tab, setTab] = useState<Tab>(() => firstTab('lists', ['general', 'sidebar', 'spaces'] as const, initialTab));
  return (
    <section className="zq-pane" data-pane="lists">
      <PaneTabs
        pane="lists"
        label={t('panes.lists.title')}
        current={tab}
        onChange={setTab}
        tabs={[
          { id: 'general', label: t('panes.lists.general') },
          { id: 'sidebar', label: t('panes.lists.sidebar') },
          { id: 'spaces', label: t('panes.lists.spaces') },
        ]}
      />
      {tab === 'general' ? <GeneralTab /> : tab === 'sidebar' ? <SidebarTab /> : <SpacesTab />}
    </section>
  );
}

function GeneralTab() {
  const { t } = useTranslation('settings');
  const { settings, mutate, bind } = useSettingsRecord();
  const [reopen, setReopen] = useReopenLastOpen();
  const looks = useLooks();
  const openInTabs = useSyncExternalStore(subscribeTabs, () => readText(OPEN_IN_TABS_KEY) !== '0');
  const view = bind('viewMode');
  return (
    <>
      <div className={`zq-row${reopen ? ' zq-pane-dimmed' : ''}`} data-setting="appearance.startView">
        <div className="zq-row-text">
          <span>{t('panes.lists.startView')}</span>
          {reopen ? <p className="zq-hint">{t('panes.lists.startViewOff')}</p> : null}
        </div>
        <SelectMenu
          value={shownStartView(settings)}
          ariaLabel={t('panes.lists.startView')}
          onChange={(startView) => {
            mutate((current) => ({ ...current, startView }));
            if (reopen) setReopenLastOpen(false);
          }}
          options={startViewChoices(SIDEBAR_VIEWS, settings.hiddenViews).map((id) => ({ value: id, label: t(`panes.lists.views.${id}`) }))}
        />
      </div>
      <SwitchRow setting="appearance.reopenLastOpen" label={t('panes.lists.reopen')} description={t('panes.lists.reopenHint')} checked={reopen} onChange={setReopen} />
      <ChoiceRow<UserSettings['viewMode']>
        setting="appearance.view"
        label={t('panes.lists.showAs')}
        hint={t('panes.lists.showAsHint')}
        value={view.value}
        onChange={view.onChange}
        options={(['auto', 'list', 'grid'] as const).map((mode) => ({ value: mode, label: t(`panes.lists.viewModes.${mode}`) }))}
      />
      <SwitchRow setting="appearance.openInTabs" label={t('panes.lists.openInTabs')} description={t('panes.lists.openInTabsHint')} checked={openInTabs} onChange={setOpenInTabs} />
      <SwitchRow setting="appearance.favicons" label={t('panes.lists.favicons')} description={t('panes.lists.faviconsHint')} checked={looks.favicons} onChange={looks.setFavicons} />
      <HelpQuestions surface="favicons" />
      <div className="zq-pane-footer">
        <ConfirmButton
          className="zq-pane-reset"
          onConfirm={() => {
            looks.setFavicons(!isLocalOnly());
            setOpenInTabs(true);
            setReopenLastOpen(true);
            mutate(resetListFields);
          }}
          confirmLabel={t('panes.resetConfirm')}
        >
          {t('panes.reset')}
        </ConfirmButton>
      </div>
    </>
  );
}

function SidebarTab() {
  const { t } = useTranslation('settings');
  const { settings, mutate } = useSettingsRecord();
  return (
    <div data-setting="appearance.sidebar">
      <h3>{t('panes.lists.sidebarTitle')}</h3>
      <p className="zq-hint">{t('panes.lists.sidebarHint')}</p>
      <SidebarTable settings={settings} mutate={mutate} onViewOrderChange={(viewOrder) => mutate((current) => ({ ...current, viewOrder }))} />
    </div>
  );
}

type DropTarget = { view: string; side: 'before' | 'after' };

/** One row per sidebar view in the current order; a row moves by its handle, dragged or through its menu. */
function SidebarTable({ settings, mutate, onViewOrderChange }: { settings: UserSettings; mutate: MutateSettings; onViewOrderChange: (order: string[]) => void }) {
  const { t } = useTranslation('settings');
  const { t: tc } = useTranslation();
  const order = sidebarOrder(settings.viewOrder);
  const body = useRef<HTMLTableSectionElement>(null);
  const [menu, setMenu] = useState<{ view: string; button: HTMLButtonElement; box: Box } | null>(null);
  const drag = useDragReorder<DropTarget>({
    // A drop that would leave the order as it is is no target: no line shows and nothing is sent.
    resolve: (view, x, y) => {
      const row = body.current ? nearestReorderItem(body.current, x, y) : null;
      const target = row?.dataset.reorderId;
      if (!row || target === undefined) return null;
      const side = dropSide(row, x, y);
      return placeView(order, view, target, side) ? { view: target, side } : null;
    },
    targetKey: (target) => `${target.view}:${target.side}`,
    onDrop: (view, target) => {
      const next = placeView(order, view, target.view, target.side);
      if (next) onViewOrderChange(next);
    },
  });
  // A press on the handle of the open menu closes it (as any press outside it does); the click that
  // follows must not open it again.
  const pressedOpenHandle = useRef(false);
  const handleProps = (view: string) => {
    const props = drag.pressProps(view, { grip: true });
    return {
      ...props,
      onPointerDown: (event: ReactPointerEvent<HTMLElement>) => {
        pressedOpenHandle.current = menu?.view === view;
        props.onPointerDown(event);
      },
    };
  };
  const closeMenu = () => {
    const button = menu?.button;
    setMenu(null);
    if (button?.isConnected) button.focus();
  };
  const menuEntries = (view: string): MenuEntry[] =>
    (
      [
        ['up', t('panes.lists.moveUp'), stepView(order, view, -1)],
        ['down', t('panes.lists.moveDown'), stepView(order, view, 1)],
      ] as const
    ).flatMap(([id, label, next]) => (next ? [{ kind: 'item' as const, id, label, onSelect: () => onViewOrderChange(next) }] : []));
  const viewName = (view: string) => t(`panes.lists.views.${view}`);
  return (
    <>
      <table className="zq-sidebar-table">
        <thead>
          <tr>
            <th />
            <th>{t('panes.lists.sidebarColumn')}</th>
            <th>{t('panes.lists.allColumn')}</th>
          </tr>
        </thead>
        <tbody ref={body}>
          {order.map((view) => (
            <tr key={view} data-view={view} data-reorder-id={view} data-drop={drag.drag?.target?.view === view ? drag.drag.target.side : undefined} data-dragging={drag.drag?.id === view ? '' : undefined}>
              <td>
                <button
                  type="button"
                  className="zq-icon-button zq-drag-grip"
                  data-row-handle
                  aria-label={`${viewName(view)}: ${tc('dragToReorder')}`}
                  aria-haspopup="menu"
                  aria-expanded={menu?.view === view}
                  {...handleProps(view)}
                  onClick={(event) => {
                    if (drag.endedDrag() || pressedOpenHandle.current) {
                      pressedOpenHandle.current = false;
                      return;
                    }
                    const button = event.currentTarget;
                    setMenu({ view, button, box: boxOf(button.getBoundingClientRect()) });
                  }}
                >
                  <DotsSixVertical aria-hidden="true" />
                </button>{' '}
                <span>{viewName(view)}</span>
              </td>
              <td>
                <input
                  type="checkbox"
                  aria-label={t('panes.lists.inSidebar', { view: viewName(view) })}
                  checked={view === 'home' || !settings.hiddenViews.includes(view)}
                  disabled={view === 'home'}
                  onChange={() => mutate((current) => toggleHiddenEntry(current, 'hiddenViews', view))}
                />
              </td>
              <td>
                {hasAllColumn(view) ? (
                  <input type="checkbox" aria-label={t('panes.lists.inAll', { view: viewName(view) })} checked={isShownInAll(settings, view)} onChange={() => mutate((current) => toggleHiddenEntry(current, 'hiddenInAll', view))} />
                ) : null}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <DragPreview active={drag.drag !== null} preview={drag.preview} variant="row">
        {drag.drag ? viewName(drag.drag.id) : null}
      </DragPreview>
      {menu ? <ContextMenu entries={menuEntries(menu.view)} anchor={menu.box} onClose={closeMenu} label={viewName(menu.view)} /> : null}
    </>
  );
}

function SpaceRow({ id }: { id: SpaceId }) {
  const { t } = useTranslation(['settings', 'shell']);
  const { settings, mutate } = useSettingsRecord();
  const info = spaceInfo(settings.spaceSlots, id, t);
  const [editing, setEditing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const commit = () => {
    if (editing === null) return;
    const text = editing.trim() === '' ? spaceInfo({}, id, t).name : editing;
    const checked = validateSpaceName(text, settings.spaceSlots, id, t);
    if (!checked.ok) {
      setError(checked.error === 'reserved' ? t('panes.lists.spaceReserved') : t('panes.lists.spaceTaken'));
      return;
    }
    const custom = hasDefaultName(settings.spaceSlots, id, checked.value, t) ? null : checked.value;
    mutate((current) => ({ ...current, spaceSlots: setSpaceName(current.spaceSlots, id, custom) }));
    setEditing(null);
    setError(null);
  };
  return (
    <li data-space={id}>
      {editing === null ? (
        <>
          <span>{info.name}</span>
          {info.fixed ? <span className="zq-badge">{t('panes.lists.spaceDefault')}</span> : null}
          <button type="button" className="zq-button" onClick={() => setEditing(info.name)}>
            {t('panes.lists.rename')}
          </button>
          {isSpareSpace(id) ? (
            <button type="button" className="zq-button" onClick={() => mutate((current) => ({ ...current, spaceSlots: setSpareOn(current.spaceSlots, id, false) }))}>
              {t('panes.lists.hideSpace')}
            </button>
          ) : null}
        </>
      ) : (
        <>
          <input
            className="zq-input"
            aria-label={t('panes.lists.rename')}
            value={editing}
            autoFocus
            onChange={(event) => setEditing(event.target.value.slice(0, SPACE_NAME_MAX))}
            onKeyDown={(event) => {
              if (event.key === 'Enter') commit();
              if (event.key === 'Escape') {
                event.stopPropagation();
                setEditing(null);
                setError(null);
              }
            }}
            onBlur={commit}
          />
          {error ? (
            <p className="zq-error" role="alert">
              {error}
            </p>
          ) : null}
        </>
      )}
    </li>
  );
}

function SpacesTab() {
  const { t } = useTranslation(['settings', 'shell']);
  const { settings, mutate } = useSettingsRecord();
  const on = enabledSpaces(settings.spaceSlots);
  const hidden = SPACE_IDS.filter((id) => isSpareSpace(id) && !on.includes(id) && spaceInfo(settings.spaceSlots, id, t).customName !== null);
  return (
    <div data-setting="appearance.spaces">
      <SwitchRow label={t('panes.lists.spacesSwitch')} description={t('panes.lists.spacesHint')} checked={settings.spaces} onChange={(value) => mutate((current) => ({ ...current, spaces: value }))} />
      <HelpQuestions surface="spaces" />
      {settings.spaces ? (
        <>
          <h4>
            {t('panes.lists.activeSpaces')} <span className="zq-hint">{t('panes.lists.spaceCount', { current: on.length, target: SPACE_IDS.length })}</span>
          </h4>
          <ul className="zq-space-list">
            {on.map((id) => (
              <SpaceRow key={id} id={id} />
            ))}
          </ul>
          {hidden.length > 0 ? (
            <>
              <h4>{t('panes.lists.hiddenSpaces', { count: hidden.length })}</h4>
              <ul className="zq-space-list">
                {hidden.map((id) => (
                  <li key={id} data-space={id}>
                    <span>{spaceInfo(settings.spaceSlots, id, t).name}</span>
                    <button type="button" className="zq-button" onClick={() => isSpareSpace(id) && mutate((current) => ({ ...current, spaceSlots: setSpareOn(current.spaceSlots, id, true) }))}>
                      {t('panes.lists.turnOn')}
                    </button>
                  </li>
                ))}
              </ul>
            </>
          ) : null}
        </>
      ) : null}
    </div>
  );
}
