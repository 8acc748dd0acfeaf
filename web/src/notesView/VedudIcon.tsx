// The quick switcher's mascot: a round face with a visor slit and two eyes; large sizes add glints.
import type { ReactElement } from 'react';

/** Shown after the switcher's shortcut in the tooltip of the button that opens it. */
export const VEDUD_SHORTCUT_LABEL = 'K for Katana';
/** Shown next to the Ctrl+K key cap inside the switcher. */
export const VEDUD_KEYCAP_LABEL = 'for Katana';

export type VedudIconProps = { size?: number; tone?: 'theme' | 'real'; className?: string };

export function VedudIcon({ size = 16, tone = 'theme', className }: VedudIconProps): ReactElement {
  const classes = ['zq-vedud', tone === 'real' ? 'zq-vedud-real' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <svg className={classes} width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <circle className="nj-face" cx="12.5" cy="13" r="9" />
      <rect className="nj-slit" x="6.3" y="11.6" width="12.4" height="4.6" rx="2.3" />
      <circle className="nj-eye" cx="10.2" cy="13.9" r="1.35" />
      <circle className="nj-eye" cx="14.8" cy="13.9" r="1.35" />
      {size >= 24 ? (
        <>
          <circle className="nj-glint" cx="10.6" cy="13.5" r="0.4" />
          <circle className="nj-glint" cx="15.2" cy="13.5" r="0.4" />
        </>
      ) : null}
    </svg>
  );
}
