// The settings window: a rail of categories in groups, the chosen category's pane, and a search
// over every setting that jumps to the row chosen. It can be shown normal, full size or docked at
// one edge; the search module and its texts load on first use.
import { ArrowLeft, ArrowsIn, ArrowsOut, MagnifyingGlass, SidebarSimple, X } from '@phosphor-icons/react';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { openWebPage } from '../../about/openPage';
import { matchShortcut, SHORTCUTS, shortcutLabel } from '../../shortcuts';
import { isComposing, layerCount, useLayer } from '../../ui/layerStack';
import { useNarrow, usePhone } from '../../ui/mediaQuery';
import type { CategoryId, SettingsConditions } from './settingEntries';
import { GROUPS, openingCategory, rememberCategory, type Navigate, type SettingsCategory } from './settingsLayout';
import { chooseWindowSize, readDockEdge, readWindowSize, writeDockEdge, type DockEdge, type WindowSize } from './windowLayout';
import type { SettingsHit } from './settingsSearch';
import './settingsWindow.css';

type SearchModule = typeof import('./search');
let searchModule: Promise<SearchModule> | null = null;
const loadSearch = (): Promise<SearchModule> => {
  searchModule ??= import('./search').then(async (module) => {
    await module.searchTextsReady();
    return module;
  });
  return searchModule;
};

export interface InitialSetting {
  id: string;
  tab?: string;
  flash?: boolean;
}

export interface SettingsWindowProps {
  categories: readonly SettingsCategory[];
  conditions: SettingsConditions;
  initialCategory?: CategoryId;
  initialSetting?: InitialSetting;
  defaultCategory?: CategoryId;
  footer?: ReactNode;
  onClose: () => void;
  solo?: boolean;
}

// The quick switcher's key, which inside the window means "search settings".
const isQuickSwitcherKey = (event: KeyboardEvent) => matchShortcut(event.nativeEvent, SHORTCUTS.quickSwitcher);

export function SettingsWindow({ categories, conditions, initialCategory, initialSetting, defaultCategory = 'stats', footer, onClose, solo = false }: SettingsWindowProps) {
  const { t } = useTranslation('settings');
  const narrow = useNarrow();
  const phone = usePhone();
  const [soloShown, setSoloShown] = useState(solo);
  const [size, setSize] = useState<WindowSize>(() => readWindowSize());
  const [edge, setEdge] = useState<DockEdge>(() => readDockEdge());
  const shownSize: WindowSize = phone ? 'normal' : size;
  const docked = shownSize === 'side';
  const stacked = narrow || docked;
  const [category, setCategory] = useState<CategoryId | null>(() => openingCategory(categories, initialCategory, defaultCategory));
  // In the narrow and docked layouts the rail and the pane take turns.
  const [listShown, setListShown] = useState(() => initialCategory === undefined && initialSetting === undefined);
  const [tabRequest, setTabRequest] = useState<{ tab?: string; serial: number }>({ ...(initialSetting?.tab ? { tab: initialSetting.tab } : {}), serial: 0 });
  const [jump, setJump] = useState<{ id: string; serial: number } | null>(initialSetting && initialSetting.flash !== false ? { id: initialSetting.id, serial: 0 } : null);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const [search, setSearch] = useState<SearchModule | null>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const pane = useRef<HTMLDivElement>(null);
  const root = useRef<HTMLDivElement>(null);

  const visible = soloShown ? categories.filter((entry) => entry.id === category) : categories;
  const current = categories.find((entry) => entry.id === category) ?? null;

  const wantSearch = useCallback(() => {
    if (!search) void loadSearch().then(setSearch);
  }, [search]);
  useEffect(() => {
    if (jump) wantSearch();
  }, [jump, wantSearch]);

  const rail = useMemo(() => Object.fromEntries(categories.map((entry) => [entry.id, entry.label])) as Partial<Record<CategoryId, string>>, [categories]);
  const hits: SettingsHit[] = useMemo(() => (search && query.trim() !== '' ? search.runSettingsSearch(query, rail, conditions) : []), [search, query, rail, conditions]);
  const searching = query.trim() !== '';
  const counts = useMemo(() => {
    const bySection = new Map<CategoryId, number>();
    for (const hit of hits) bySection.set(hit.entry.section, (bySection.get(hit.entry.section) ?? 0) + 1);
    return bySection;
  }, [hits]);

  const choose = useCallback((id: CategoryId, tab?: string, setting?: string, flash = true) => {
    const target = categories.find((entry) => entry.id === id);
    if (!target) return;
    // The help centre opens outside the program: the system browser from the desktop shell.
    if (target.href) {
      openWebPage(target.href);
      return;
    }
    setCategory(id);
    if (!phone) rememberCategory(id);
    setListShown(false);
    setQuery('');
    setTabRequest((previous) => ({ ...(tab ? { tab } : {}), serial: previous.serial + 1 }));
    setJump((previous) => (setting && flash ? { id: setting, serial: (previous?.serial ?? 0) + 1 } : null));
  }, [categories, phone]);
  const navigate: Navigate = useCallback((id, tab, setting) => choose(id, tab, setting), [choose]);

  const openHit = (hit: SettingsHit) => {
    choose(hit.entry.section, hit.entry.tab, hit.entry.id, !hit.entry.isSection);
  };

  useEffect(() => {
    if (!jump || !search || !pane.current) return undefined;
    return search.jumpToSetting(pane.current, jump.id);
  }, [jump, search, category, tabRequest]);

  // Focus that dropped to the page (on opening, or when the rail and the pane replace each other
  // in the stacked layouts) comes back to the window, so its keys keep working; focus taken by a
  // dialog above it stays there.
  useEffect(() => {
    const element = root.current;
    const active = document.activeElement;
    if (element && (active === null || active === document.body)) element.focus({ preventScroll: true });
  }, [stacked, listShown, category]);

  const escape = () => {
    if (query !== '') setQuery('');
    else if (stacked && !listShown && !soloShown) setListShown(true);
    else onClose();
  };
  // Docked, the window sits beside the notes and answers Escape itself; otherwise it is a layer.
  useLayer(!docked, escape);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (isQuickSwitcherKey(event)) {
      event.preventDefault();
      if (narrow) setListShown(true);
      searchBox.current?.focus();
      searchBox.current?.select();
      return;
    }
    if (docked && event.key === 'Escape' && !event.defaultPrevented && !isComposing(event.nativeEvent) && layerCount() === 0) {
      event.preventDefault();
      escape();
    }
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape' && query !== '' && !isComposing(event.nativeEvent)) {
      event.preventDefault();
      event.stopPropagation();
      setQuery('');
    } else if (event.key === 'ArrowDown' && hits.length > 0) {
      event.preventDefault();
      setActive((index) => (index + 1) % hits.length);
    } else if (event.key === 'ArrowUp' && hits.length > 0) {
      event.preventDefault();
      setActive((index) => (index - 1 + hits.length) % hits.length);
    } else if (event.key === 'Enter' && !isComposing(event.nativeEvent)) {
      const hit = hits[active];
      if (hit) {
        event.preventDefault();
        openHit(hit);
      }
    }
  };

  const resize = (next: WindowSize) => setSize(chooseWindowSize(next));
  const showPane = !searching && current !== null && (!stacked || !listShown);
  const showRail = !stacked || listShown || searching;

  const railView = (
    <nav className="zq-settings-rail" aria-label={t('window.title')}>
      {GROUPS.map((group) => {
        const members = visible.filter((entry) => entry.group === group);
        if (members.length === 0) return null;
        return (
          <div key={group} className="zq-settings-group" data-rail-group={group}>
            <h3>{t(`window.group.${group}`)}</h3>
            {members.map((entry) => (
              <button
                key={entry.id}
                type="button"
                className="zq-settings-category"
                aria-current={entry.id === category && !searching ? 'page' : undefined}
                data-settings-category={entry.id}
                onClick={() => choose(entry.id)}
              >
                {entry.icon}
                <span>{entry.label}</span>
                {entry.badgeTip && <span className="zq-settings-badge" title={entry.badgeTip} aria-label={entry.badgeTip} />}
                {searching && counts.has(entry.id) && <span className="zq-settings-count" data-hit-count="">{counts.get(entry.id)}</span>}
              </button>
            ))}
          </div>
        );
      })}
    </nav>
  );

  return (
    <div className={docked ? `zq-settings-dock zq-settings-dock-${edge}` : 'zq-backdrop zq-settings-backdrop'} onPointerDown={(event) => !docked && event.target === event.currentTarget && onClose()}>
      <div
        ref={root}
        tabIndex={-1}
        role="dialog"
        aria-modal={docked ? undefined : true}
        aria-label={t('window.title')}
        className={`zq-settings-window zq-settings-${shownSize}`}
        data-settings-window=""
        data-size={shownSize}
        onKeyDown={onKeyDown}
      >
        <header className="zq-settings-header">
          {stacked && !listShown && !searching && !soloShown && (
            <button type="button" className="zq-icon-button" onClick={() => setListShown(true)} aria-label={t('window.back')} data-action="settings-back">
              <ArrowLeft aria-hidden="true" />
            </button>
          )}
          <div className="zq-settings-search" data-search-field="">
            <MagnifyingGlass aria-hidden="true" />
            <input
              ref={searchBox}
              type="search"
              value={query}
              placeholder={t('window.search')}
              aria-label={t('window.search')}
              aria-controls={searching ? 'settings-search-results' : undefined}
              aria-activedescendant={searching && hits.length > 0 && search ? search.resultOptionId(active) : undefined}
              data-settings-search=""
              onFocus={wantSearch}
              onChange={(event) => {
                wantSearch();
                setQuery(event.target.value);
                setActive(0);
                setJump(null);
              }}
              onKeyDown={onSearchKey}
            />
            <kbd className="zq-settings-search-hint">{shortcutLabel('quickSwitcher')}</kbd>
          </div>
          {!phone && (
            <>
              {docked && (
                <button type="button" className="zq-icon-button" onClick={() => { const next = edge === 'end' ? 'start' : 'end'; writeDockEdge(next); setEdge(next); }} aria-label={t('window.otherEdge')} data-action="settings-edge">
                  <SidebarSimple aria-hidden="true" />
                </button>
              )}
              <button type="button" className="zq-icon-button" aria-pressed={shownSize === 'side'} onClick={() => resize('side')} aria-label={t('window.dock')} data-action="settings-dock">
                <SidebarSimple aria-hidden="true" />
              </button>
              <button type="button" className="zq-icon-button" aria-pressed={shownSize === 'full'} onClick={() => resize('full')} aria-label={t('window.fullSize')} data-action="settings-full">
                {shownSize === 'full' ? <ArrowsIn aria-hidden="true" /> : <ArrowsOut aria-hidden="true" />}
              </button>
            </>
          )}
          <button type="button" className="zq-icon-button" onClick={onClose} aria-label={t('window.close')} data-action="settings-close">
            <X aria-hidden="true" />
          </button>
        </header>
        <div className="zq-settings-body">
          {showRail && !(searching && stacked) && railView}
          {searching && search && (
            <search.SettingsSearchResults
              query={query}
              hits={hits}
              active={active}
              onActive={setActive}
              onOpen={openHit}
              onClear={() => {
                setQuery('');
                searchBox.current?.focus();
              }}
              sectionLabel={(section) => rail[section] ?? section}
              sectionIcon={(section) => categories.find((entry) => entry.id === section)?.icon}
              tabOf={search.tabOf}
              texts={search.i18nSearchTexts()}
            />
          )}
          {showPane && current && (
            <div ref={pane} className="zq-settings-pane" data-settings-pane={current.id}>
              {current.title && <h2>{current.title}</h2>}
              <div key={`${current.id}:${tabRequest.serial}`}>{current.render?.(navigate, tabRequest.tab)}</div>
              {soloShown && (
                <button type="button" className="zq-button" onClick={() => setSoloShown(false)} data-action="settings-all">
                  {t('window.allSettings')}
                </button>
              )}
            </div>
          )}
        </div>
        {footer && <footer className="zq-settings-footer">{footer}</footer>}
      </div>
    </div>
  );
}
