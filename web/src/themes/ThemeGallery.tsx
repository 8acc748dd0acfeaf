// The "Themes" section of the Design pane: both galleries with search and stars, the cards' options
// (duplicate, copy code, vote, edit, delete), the paste field and the builder.
import { Check, DotsThree, Star } from '@phosphor-icons/react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { deployment } from '../boot/config';
import { writeRegister, type RegisterMap } from '../itemStyles/registers';
import { openUrl } from '../platform/nativeShell';
import { favoriteThemes, setFavoriteThemes, toggleFavoriteTheme, useFavoriteThemes } from '../settings/panes/favoriteThemes';
import { useSettingsRecord } from '../settings/panes/useSettingsRecord';
import { substringMatcher } from '../textMatching/textMatching';
import { useCopy } from '../ui/copySecret';
import { Popover } from '../ui/Popover';
import { BUILTIN_THEME_CODES } from './builtinThemeCodes';
import { canAddCustomTheme, deleteCustomTheme, setCustomTheme } from './customThemes';
import { useLooks } from './looks';
import { enabledSpaceInfos } from '../spaces/spaces';
import { BUILTIN_THEMES, clearSpaceTheme, forgetCustomTheme, pickTheme, seasonalEffectOf, seasonalThemeIds, setViewedSpace, spaceHasOwnLook, useTheme, type ThemeScope } from './theme';
import { deriveTheme, parseThemeCode, type Mode, type ThemeSnapshot } from './themeCode';
import { copyName, customThemeEntries, extraThemeCards, teamThemeEntries, type ThemeEntry } from './themeEntries';
import { ThemeBuilder, type BuilderTarget } from './ThemeBuilder';
import { ThemePasteField } from './ThemePasteField';
import './themes.css';

const COPIED_STATUS_MS = 2500;

export interface GalleryContext {
  custom: RegisterMap;
  icons: RegisterMap;
  pick: (mode: Mode, choice: string | ThemeSnapshot) => void;
  copyCode: (name: string, code: string) => void;
  star: (mode: Mode, choice: string) => void;
  onChange: (update: (map: RegisterMap) => RegisterMap) => void;
  onThemeIconsChange: (update: (map: RegisterMap) => RegisterMap) => void;
  openBuilder: (target: BuilderTarget) => void;
}

function Swatch({ surface, accent, text }: { surface: string; accent: string; text: string }) {
  return (
    <span className="zq-theme-swatch" aria-hidden="true" style={{ background: surface }}>
      <span style={{ background: accent }} />
      <span style={{ background: text }} />
    </span>
  );
}

interface CardProps {
  mode: Mode;
  choice: string;
  name: string;
  swatch: { surface: string; accent: string; text: string };
  inForce: boolean;
  starred: boolean;
  community: boolean;
  onPick: () => void;
  onStar: () => void;
  options: (close: () => void) => ReactNode;
}

function ThemeCard({ mode, choice, name, swatch, inForce, starred, community, onPick, onStar, options }: CardProps) {
  const { t } = useTranslation('settings');
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLButtonElement | null>(null);
  return (
    <div className="zq-theme-card" data-theme-card={`${mode}:${choice}`}>
      <button type="button" className={inForce ? 'zq-theme-pick zq-selected' : 'zq-theme-pick'} aria-pressed={inForce} onClick={onPick}>
        <Swatch {...swatch} />
        <span className="zq-theme-name">{name}</span>
        {inForce ? <Check size={14} aria-hidden="true" /> : null}
        {community ? <span className="zq-badge">{t('themes.communityBadge')}</span> : null}
        {starred ? <span className="zq-visually-hidden">{t('themes.favorite')}</span> : null}
      </button>
      <button type="button" className="zq-icon-button" aria-pressed={starred} aria-label={t('panes.design.star', { name })} onClick={onStar}>
        <Star size={16} weight={starred ? 'fill' : 'regular'} aria-hidden="true" />
      </button>
      <button ref={anchor} type="button" className="zq-icon-button" aria-haspopup="menu" aria-expanded={menu} aria-label={t('themes.options', { name })} onClick={() => setMenu(!menu)}>
        <DotsThree size={16} aria-hidden="true" />
      </button>
      {menu ? (
        <Popover open anchorRef={anchor} onClose={() => setMenu(false)} role="menu" label={t('themes.options', { name })} align="end">
          <div className="zq-theme-menu">{options(() => setMenu(false))}</div>
        </Popover>
      ) : null}
    </div>
  );
}

function MenuItem({ onClick, children, danger = false }: { onClick: () => void; children: ReactNode; danger?: boolean }) {
  return (
    <button type="button" role="menuitem" className={danger ? 'zq-menu-item zq-button-danger' : 'zq-menu-item'} onClick={onClick}>
      {children}
    </button>
  );
}

function DeleteConfirm({ name, onConfirm, onCancel }: { name: string; onConfirm: () => void; onCancel: () => void }) {
  const { t } = useTranslation('settings');
  return (
    <div className="zq-theme-delete" role="alertdialog" aria-label={t('themes.deleteTitle', { name })}>
      <strong>{t('themes.deleteTitle', { name })}</strong>
      <p className="zq-hint">{t('themes.deleteBody')}</p>
      <div className="zq-pane-choices">
        <button type="button" className="zq-button zq-button-danger" onClick={onConfirm}>
          {t('themes.delete')}
        </button>
        <button type="button" className="zq-button" onClick={onCancel}>
          {t('themes.cancel')}
        </button>
      </div>
    </div>
  );
}

function EntryOptions({ entry, mode, ctx, close }: { entry: ThemeEntry; mode: Mode; ctx: GalleryContext; close: () => void }) {
  const { t } = useTranslation('settings');
  const [confirming, setConfirming] = useState(false);
  const own = !entry.team;
  const code = entry.snapshot.code;
  if (confirming) {
    return (
      <DeleteConfirm
        name={entry.theme.name}
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          ctx.onChange((map) => deleteCustomTheme(map, entry.id));
          ctx.onThemeIconsChange((icons) => (Object.hasOwn(icons, entry.id) ? writeRegister(icons, entry.id, null) : icons));
          const marks = favoriteThemes()[mode];
          setFavoriteThemes(mode, marks.filter((mark) => mark !== `custom:${entry.id}`));
          forgetCustomTheme(mode, entry.id);
          close();
        }}
      />
    );
  }
  return (
    <>
      {entry.theme.author ? <p className="zq-popover-title">{t('themes.madeBy', { author: entry.theme.author })}</p> : null}
      {own ? (
        <MenuItem
          onClick={() => {
            close();
            ctx.openBuilder({ id: entry.id, code });
          }}
        >
          {t('themes.edit')}
        </MenuItem>
      ) : null}
      <MenuItem
        onClick={() => {
          close();
          ctx.openBuilder({ code, name: copyName(entry.theme.name), ...(entry.snapshot.icon ? { icon: entry.snapshot.icon } : {}) });
        }}
      >
        {t('themes.duplicate')}
      </MenuItem>
      <MenuItem
        onClick={() => {
          close();
          ctx.copyCode(entry.theme.name, code);
        }}
      >
        {t('themes.copyCode')}
      </MenuItem>
      {entry.community && entry.discussion !== undefined ? (
        <>
          <div role="separator" className="zq-separator" />
          <MenuItem
            onClick={() => {
              close();
              void openUrl(`${deployment.themeDiscussionsUrl}/${entry.discussion}`).catch(() => {});
            }}
          >
            {t('themes.vote')}
          </MenuItem>
        </>
      ) : null}
      {own ? (
        <>
          <div role="separator" className="zq-separator" />
          <MenuItem danger onClick={() => setConfirming(true)}>
            {t('themes.delete')}
          </MenuItem>
        </>
      ) : null}
    </>
  );
}

interface ModeGalleryProps {
  mode: Mode;
  query: string;
  ctx: GalleryContext;
  entries: readonly ThemeEntry[];
}

function ModeGallery({ mode, query, ctx, entries }: ModeGalleryProps) {
  const { t } = useTranslation('settings');
  const theme = useTheme();
  const favorites = useFavoriteThemes();
  const [expanded, setExpanded] = useState(false);
  const matcher = substringMatcher(query);
  const matches = (text: string) => matcher(text) !== null;
  const current = mode === 'light' ? theme.light.choice : theme.dark.choice;
  const seasonal = seasonalThemeIds(mode);
  const builtinName = (id: string) => t(`panes.design.themeNames.${mode}.${id}`);
  const searching = query.trim() !== '';
  const builtins = BUILTIN_THEMES[mode].filter((id) => !searching || matches(builtinName(id)));
  const seasonalEntries = seasonal.flatMap((id) => entries.filter((entry) => entry.id === id && (!searching || matches(entry.theme.name) || (entry.theme.author !== undefined && matches(entry.theme.author)))));
  const extra = extraThemeCards({ entries, mode, query, expanded, skipIds: seasonal, current, matches });
  const builtinCard = (id: string) => {
    const theme = parseThemeCode(BUILTIN_THEME_CODES[mode][id] ?? '');
    if (!theme) return null;
    const colors = deriveTheme(theme).colors;
    return (
      <ThemeCard
        key={id}
        mode={mode}
        choice={id}
        name={builtinName(id)}
        swatch={{ surface: colors['surface-0'], accent: colors.accent, text: colors.text }}
        inForce={current === id}
        starred={favorites[mode].includes(id)}
        community={false}
        onPick={() => ctx.pick(mode, id)}
        onStar={() => ctx.star(mode, id)}
        options={(close) => (
          <>
            <MenuItem
              onClick={() => {
                close();
                ctx.openBuilder({ code: BUILTIN_THEME_CODES[mode][id] ?? '', name: copyName(builtinName(id)) });
              }}
            >
              {t('themes.duplicate')}
            </MenuItem>
            <MenuItem
              onClick={() => {
                close();
                ctx.copyCode(builtinName(id), BUILTIN_THEME_CODES[mode][id] ?? '');
              }}
            >
              {t('themes.copyCode')}
            </MenuItem>
          </>
        )}
      />
    );
  };
  const entryCard = (entry: ThemeEntry) => (
    <ThemeCard
      key={entry.id}
      mode={mode}
      choice={`custom:${entry.id}`}
      name={entry.theme.name}
      swatch={{ surface: entry.snapshot.colors['surface-0'], accent: entry.snapshot.colors.accent, text: entry.snapshot.colors.text }}
      inForce={current === `custom:${entry.id}`}
      starred={favorites[mode].includes(`custom:${entry.id}`)}
      community={entry.theme.author !== undefined}
      onPick={() => ctx.pick(mode, entry.snapshot)}
      onStar={() => ctx.star(mode, `custom:${entry.id}`)}
      options={(close) => <EntryOptions entry={entry} mode={mode} ctx={ctx} close={close} />}
    />
  );
  const nothing = builtins.length === 0 && seasonalEntries.length === 0 && extra.shown.length === 0;
  return (
    <div className="zq-theme-gallery" data-gallery={mode}>
      <h4>{t(`panes.design.${mode}Themes`)}</h4>
      <p className="zq-hint">{t(`panes.design.${mode}ThemesHint`)}</p>
      {nothing ? <p className="zq-theme-empty">{t('panes.design.noResults')}</p> : null}
      <div className="zq-theme-grid">
        {builtins.includes('default') ? builtinCard('default') : null}
        {seasonalEntries.map(entryCard)}
        {builtins.filter((id) => id !== 'default').map(builtinCard)}
        {extra.shown.map(entryCard)}
      </div>
      {extra.toggle && !searching ? (
        <button type="button" className="zq-link-button" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
          {expanded ? t('themes.showLess') : t('themes.showAll', { count: BUILTIN_THEMES[mode].length + seasonal.length + extra.total })}
        </button>
      ) : null}
    </div>
  );
}

export function ThemesSection() {
  const { t, i18n } = useTranslation('settings');
  const { settings, mutate } = useSettingsRecord();
  const looks = useLooks();
  const theme = useTheme();
  const { copy } = useCopy();
  const [query, setQuery] = useState('');
  const [status, setStatus] = useState<string | null>(null);
  const [left, setLeft] = useState<{ mode: Mode; name: string; before: string[] } | null>(null);
  const [pasting, setPasting] = useState(false);
  const [builder, setBuilder] = useState<BuilderTarget | null>(null);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [scope, setScope] = useState<ThemeScope>('all');
  const spaces = settings.spaces ? enabledSpaceInfos(settings.spaceSlots, t) : [];
  // While a space is selected the galleries and the mode show that space's look, and changes go there.
  useEffect(() => {
    setViewedSpace(scope === 'all' ? null : scope);
    return () => setViewedSpace(null);
  }, [scope]);
  const custom = settings.customThemes;
  const icons = settings.themeIcons;
  const entries = useMemo(() => [...customThemeEntries(custom, icons, i18n.language), ...teamThemeEntries()], [custom, icons, i18n.language]);
  const nameOf = (mode: Mode, choice: string) => {
    if (!choice.startsWith('custom:')) return t(`panes.design.themeNames.${mode}.${choice}`);
    return entries.find((entry) => `custom:${entry.id}` === choice)?.theme.name ?? choice.slice(7);
  };
  const ctx: GalleryContext = {
    custom,
    icons,
    pick: (mode, choice) => pickTheme(mode, choice, scope),
    copyCode: (name, code) => {
      void copy(code)
        .then(() => {
          setStatus(t('themes.copied', { name }));
          if (statusTimer.current) clearTimeout(statusTimer.current);
          statusTimer.current = setTimeout(() => setStatus(null), COPIED_STATUS_MS);
        })
        .catch(() => {});
    },
    star: (mode, choice) => {
      const outcome = toggleFavoriteTheme(mode, choice);
      setLeft(outcome.dropped ? { mode, name: nameOf(mode, outcome.dropped), before: outcome.before } : null);
    },
    onChange: (update) => mutate((current) => ({ ...current, customThemes: update(current.customThemes) })),
    onThemeIconsChange: (update) => mutate((current) => ({ ...current, themeIcons: update(current.themeIcons) })),
    openBuilder: (target) => {
      setPasting(false);
      setBuilder(target);
    },
  };
  const effect = seasonalEffectOf(theme.shown === 'dark' ? theme.darkChoice.choice : theme.lightChoice.choice, true);
  const save = (id: string, code: string) => mutate((current) => ({ ...current, customThemes: setCustomTheme(current.customThemes, id, code) }));
  return (
    <div className="zq-row zq-row-block zq-themes" data-setting="appearance.theme">
      <div className="zq-themes-head" data-setting="appearance.customThemes">
        <h3>{t('panes.design.themes')}</h3>
        <button type="button" className="zq-button" data-theme-action="new" onClick={() => ctx.openBuilder({})}>
          {t('themes.newTheme')}
        </button>
        <button type="button" className="zq-button" data-theme-action="paste" aria-expanded={pasting} onClick={() => setPasting(!pasting)}>
          {t('themes.pasteCode')}
        </button>
      </div>
      {status ? (
        <p className="zq-hint" role="status">
          {status}
        </p>
      ) : null}
      {spaces.length > 0 ? (
        <div className="zq-themes-scope" data-theme-scope={scope}>
          <div className="zq-pane-choices" role="group" aria-label={t('themes.scopeLabel')}>
            {[{ id: 'all' as const, name: t('shell:spaces.all') }, ...spaces].map((space) => (
              <button key={space.id} type="button" className={scope === space.id ? 'zq-segment zq-selected' : 'zq-segment'} aria-pressed={scope === space.id} onClick={() => setScope(space.id)}>
                {space.name}
              </button>
            ))}
          </div>
          <p className="zq-hint">
            {scope === 'all' ? t('themes.scopeAllHint') : null}
            {scope !== 'all' && spaceHasOwnLook(scope) ? (
              <>
                {t('themes.scopeOwn', { space: spaces.find((space) => space.id === scope)?.name ?? scope })}{' '}
                <button type="button" className="zq-link-button" onClick={() => clearSpaceTheme(scope)}>
                  {t('themes.followAll')}
                </button>
              </>
            ) : null}
            {scope !== 'all' && !spaceHasOwnLook(scope) ? t('themes.scopeFollows', { space: spaces.find((space) => space.id === scope)?.name ?? scope }) : null}
          </p>
        </div>
      ) : null}
      {pasting ? (
        <ThemePasteField
          custom={custom}
          hasRoom={(id) => canAddCustomTheme(id, custom)}
          onSave={save}
          onOpenBuilder={(code) => ctx.openBuilder({ code })}
          onClose={() => setPasting(false)}
        />
      ) : null}
      <div className="zq-themes-tools">
        <input type="search" className="zq-input" aria-label={t('panes.design.searchThemes')} placeholder={t('panes.design.searchThemes')} value={query} onChange={(event) => setQuery(event.target.value)} />
        {effect ? (
          <label className="zq-theme-effect">
            <input type="checkbox" checked={looks.seasonalEffect} onChange={(event) => looks.setSeasonalEffect(event.target.checked)} />
            {t('themes.seasonalEffect')}
          </label>
        ) : null}
        {deployment.marketingHost !== '' ? (
          <a className="zq-link-button" href={`https://${deployment.marketingHost}/themes`} target="_blank" rel="noreferrer">
            {t('themes.moreThemes')}
          </a>
        ) : null}
      </div>
      <ModeGallery mode="light" query={query} ctx={ctx} entries={entries} />
      <ModeGallery mode="dark" query={query} ctx={ctx} entries={entries} />
      <p className="zq-hint">{t('panes.design.starNote')}</p>
      {left ? (
        <p className="zq-hint" role="status">
          {t('panes.design.leftMenu', { name: left.name })}{' '}
          <button
            type="button"
            className="zq-link-button"
            onClick={() => {
              setFavoriteThemes(left.mode, left.before);
              setLeft(null);
            }}
          >
            {t('panes.design.undo')}
          </button>
        </p>
      ) : null}
      {builder ? (
        <ThemeBuilder
          target={builder}
          canSave
          hasRoom={(id) => canAddCustomTheme(id, custom)}
          onSave={(id, code) => save(id, code)}
          onClose={() => setBuilder(null)}
        />
      ) : null}
    </div>
  );
}
