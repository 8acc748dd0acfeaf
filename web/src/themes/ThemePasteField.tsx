// The theme code paste field: a readable code shows at once as a preview; Save keeps it (or picks
// the built-in, shipped or own theme it already is).
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { RegisterMap } from '../itemStyles/registers';
import { CUSTOM_THEME_LIMIT, newThemeId } from './customThemes';
import { forcePreviewMode, pickTheme, previewTheme } from './theme';
import { allChecksPass, parseThemeCode } from './themeCode';
import { matchingTheme, snapshotOf } from './themeEntries';

export interface ThemePasteFieldProps {
  custom: RegisterMap;
  hasRoom: (id: string) => boolean;
  onSave: (id: string, code: string) => void;
  onOpenBuilder: (code: string) => void;
  onClose: () => void;
}

export function ThemePasteField({ custom, hasRoom, onSave, onOpenBuilder, onClose }: ThemePasteFieldProps) {
  const { t } = useTranslation('settings');
  const [text, setText] = useState('');
  const [full, setFull] = useState(false);
  const trimmed = text.trim();
  const parsed = useMemo(() => {
    const theme = trimmed === '' ? null : parseThemeCode(trimmed);
    return theme ? { theme, snapshot: snapshotOf(newThemeId(), theme), readable: allChecksPass(theme) } : null;
  }, [trimmed]);

  useEffect(() => {
    if (!parsed?.readable) return undefined;
    const { mode } = parsed.snapshot;
    forcePreviewMode(mode);
    previewTheme(mode, parsed.snapshot);
    return () => {
      previewTheme(mode, null);
      forcePreviewMode(null);
    };
  }, [parsed]);

  const save = () => {
    if (!parsed) return;
    const { theme, snapshot } = parsed;
    const known = matchingTheme(theme, custom);
    if (known && 'builtin' in known) pickTheme(known.builtin.mode, known.builtin.id);
    else if (known) pickTheme(known.entry.snapshot.mode, known.entry.snapshot);
    else if (!hasRoom(snapshot.id)) {
      setFull(true);
      return;
    } else {
      onSave(snapshot.id, snapshot.code);
      pickTheme(snapshot.mode, snapshot);
    }
    onClose();
  };

  return (
    <div className="zq-theme-paste" data-theme-paste="">
      <label className="zq-theme-field">
        <span>{t('themes.codeLabel')}</span>
        <input
          className="zq-input"
          value={text}
          placeholder="zq1:Name:..."
          spellCheck={false}
          autoFocus
          onChange={(event) => {
            setText(event.target.value);
            setFull(false);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Escape') onClose();
          }}
        />
      </label>
      {trimmed !== '' && !parsed ? (
        <p className="zq-error" role="alert">
          {t('themes.notACode')}
        </p>
      ) : null}
      {parsed?.readable ? (
        <p className="zq-hint" role="status">
          {t(`themes.pastePreview.${parsed.snapshot.mode}`, { name: parsed.theme.name })}{' '}
          <button type="button" className="zq-button zq-button-primary" onClick={save}>
            {t('themes.save')}
          </button>
        </p>
      ) : null}
      {parsed && !parsed.readable ? (
        <p className="zq-hint" role="status">
          {t('themes.pasteHardToRead')}{' '}
          <button type="button" className="zq-button" onClick={() => onOpenBuilder(parsed.snapshot.code)}>
            {t('themes.openInBuilder')}
          </button>
        </p>
      ) : null}
      {full ? (
        <p className="zq-error" role="alert">
          {t('themes.limit', { max: CUSTOM_THEME_LIMIT })}
        </p>
      ) : null}
    </div>
  );
}
