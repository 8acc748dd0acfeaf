// One preference sheet for the five look panes: embedded, the named pane; opened from the sidebar's
// design button, the Design menu with the most used look settings and a way into each pane.
import { Plus, Star } from '@phosphor-icons/react';
import { useRef, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { useLooks, type Shade } from '../../themes/looks';
import { Popover } from '../../ui/Popover';
import { BUILT_IN_THEMES } from '../../themes/looks';
import { pickTheme } from '../../themes/theme';
import { resolveThemeSnapshot, themeNameOf } from '../../themes/themeEntries';
import { DesignPane, useThemeName } from './DesignPane';
import { EditorPane } from './EditorPane';
import { shownFavorites, useFavoriteThemes } from './favoriteThemes';
import { FormatBarPane } from './FormatBarPane';
import { ListsPane } from './ListsPane';
import { ChoiceRow } from './rows';
import { TasksPane } from './TasksPane';
import { useSettingsRecord } from './useSettingsRecord';
import './panes.css';

export const LOOK_PANES = ['design', 'editor', 'tasks', 'formatBar', 'lists'] as const;
export type LookPane = (typeof LOOK_PANES)[number];

export type AppearanceSheetProps = {
  embedded?: boolean;
  pane?: LookPane;
  initialTab?: string;
  /** Opens a pane in full (the settings window, or the looks dialog until it exists), optionally at a setting. */
  onOpenAll?: (pane: LookPane, setting?: string) => void;
  onOpenVedudActions?: () => void;
  onClose?: () => void;
  /** The design button the menu opens from. */
  anchorRef?: RefObject<HTMLElement | null>;
};

export function AppearanceSheet({ embedded = false, pane = 'design', initialTab, onOpenAll, onOpenVedudActions, onClose, anchorRef }: AppearanceSheetProps) {
  if (embedded) {
    const tab = initialTab === undefined ? {} : { initialTab };
    if (pane === 'editor') return <EditorPane {...tab} />;
    if (pane === 'tasks') return <TasksPane {...tab} {...(onOpenVedudActions ? { onOpenVedudActions } : {})} />;
    if (pane === 'formatBar') return <FormatBarPane {...tab} />;
    if (pane === 'lists') return <ListsPane {...tab} />;
    return <DesignPane />;
  }
  return <DesignMenu anchorRef={anchorRef} onClose={onClose ?? (() => {})} onOpenAll={onOpenAll ?? (() => {})} />;
}

function DesignMenu({ anchorRef, onClose, onOpenAll }: { anchorRef: RefObject<HTMLElement | null> | undefined; onClose: () => void; onOpenAll: (pane: LookPane, setting?: string) => void }) {
  const { t } = useTranslation('settings');
  const looks = useLooks();
  const favorites = useFavoriteThemes();
  const name = useThemeName();
  const { bind, settings } = useSettingsRecord();
  const fallback = useRef<HTMLElement | null>(null);
  const shade: Shade = looks.theme;
  // A starred theme that was deleted, or whose colours are of the other mode, is not offered.
  const shown = shownFavorites(shade, favorites, (id) => BUILT_IN_THEMES[shade].includes(id) || (id.startsWith('custom:') && resolveThemeSnapshot(id.slice(7), shade, settings.customThemes, settings.themeIcons) !== null));
  const pick = (id: string) => {
    const snapshot = id.startsWith('custom:') ? resolveThemeSnapshot(id.slice(7), shade, settings.customThemes, settings.themeIcons) : null;
    pickTheme(shade, snapshot ?? id);
  };
  const current = shade === 'light' ? looks.lightTheme : looks.darkTheme;
  const open = (target: LookPane, setting?: string) => {
    onClose();
    onOpenAll(target, setting);
  };
  return (
    <Popover open anchorRef={anchorRef ?? fallback} onClose={onClose} title={t('panes.menu.title')} role="dialog" label={t('panes.menu.title')} className="zq-design-menu" align="end" gap={8}>
      <div className="zq-design-menu" data-design-menu="">
        <ChoiceRow setting="appearance.textSize" label={t('panes.editor.textSize')} value={looks.textSize} onChange={looks.setTextSize} options={(['xs', 'sm', 'md', 'lg', 'xl'] as const).map((size, index) => ({ value: size, label: <span style={{ fontSize: 9 + index * 2 }}>A</span> }))} />
        <ChoiceRow
          setting="appearance.lineSpacing"
          label={t('panes.editor.lineSpacing')}
          {...bind('lineSpacing')}
          options={[
            { value: 'tight', label: t('panes.editor.spacing.tight') },
            { value: 'compact', label: t('panes.editor.spacing.default') },
            { value: 'normal', label: t('panes.editor.spacing.relaxed') },
          ]}
        />
        <ChoiceRow setting="appearance.contentWidth" label={t('panes.editor.width')} value={looks.contentWidth} onChange={looks.setContentWidth} options={(['default', 'wide', 'full'] as const).map((width) => ({ value: width, label: t(`panes.editor.widths.${width}`) }))} />
        <div className="zq-row" data-setting="appearance.favoriteThemes">
          <div className="zq-row-text">
            <span>{t('panes.menu.favorites')}</span>
          </div>
          <div className="zq-pane-choices">
            {shown.map((id) => (
              <button key={id} type="button" aria-pressed={current === id} className={current === id ? 'zq-segment zq-selected' : 'zq-segment'} onClick={() => pick(id)}>
                <Star size={12} weight="fill" aria-hidden="true" /> {id.startsWith('custom:') ? (themeNameOf(id.slice(7), settings.customThemes) ?? id.slice(7)) : name(shade, id)}
              </button>
            ))}
            {Array.from({ length: 3 - shown.length }, (_, index) => (
              <button key={`add${index}`} type="button" className="zq-segment" onClick={() => open('design', 'appearance.theme')}>
                <Plus size={12} aria-hidden="true" /> {t('panes.menu.addFavorite')}
              </button>
            ))}
            <button type="button" className="zq-link-button" onClick={() => open('design', 'appearance.theme')}>
              {t('panes.menu.allThemes')}
            </button>
          </div>
        </div>
        <ChoiceRow setting="appearance.mode" label={t('panes.design.mode')} value={looks.themeMode} onChange={(mode) => mode !== looks.themeMode && looks.setThemeMode(mode)} options={(['auto', 'light', 'dark'] as const).map((mode) => ({ value: mode, label: t(`panes.design.modes.${mode}`) }))} />
        <footer className="zq-pane-choices">
          {(['design', 'editor', 'lists', 'tasks'] as const).map((target) => (
            <button key={target} type="button" className="zq-button" data-open-pane={target} onClick={() => open(target)}>
              {t(`panes.names.${target}`)}
            </button>
          ))}
        </footer>
      </div>
    </Popover>
  );
}
