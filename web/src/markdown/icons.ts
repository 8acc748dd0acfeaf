// The renderer's own small line icons: 24 x 24 stroke drawings in the current text colour. The markup is
// fixed here and never takes anything from note text, so rendered output can carry it as trusted SVG.

/** A circle as path data, so every icon is made of paths alone. */
export function circlePath(centreX: number, centreY: number, radius: number): string {
  return `M${centreX - radius} ${centreY}a${radius} ${radius} 0 1 0 ${2 * radius} 0a${radius} ${radius} 0 1 0 ${-2 * radius} 0z`;
}

export const PIN_PATHS: readonly string[] = ['M12 21S5 14.8 5 9.5a7 7 0 0 1 14 0C19 14.8 12 21 12 21z', circlePath(12, 9.5, 2.5)];

/** Icons of the chips and cards that are drawn on every render, so they load with the renderer itself. */
export const CHIP_ICON_PATHS = {
  bell: ['M6 17v-6a6 6 0 0 1 12 0v6l1.5 2h-15z', 'M10.5 21.5h3'],
  calendar: ['M5 5h14a1 1 0 0 1 1 1v13a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1z', 'M4 10h16', 'M8 3v4', 'M16 3v4'],
  flag: ['M5 21V4', 'M5 4h11l-2 4 2 4H5'],
  paperclip: ['M16 7v9a4 4 0 0 1-8 0V6a2.5 2.5 0 0 1 5 0v9a1 1 0 0 1-2 0V8'],
  pin: PIN_PATHS,
  check: ['M5 12.5l4.5 4.5L19 7.5'],
} as const satisfies Record<string, readonly string[]>;

export const CARET_DOWN_PATHS: readonly string[] = ['M6 9l6 6 6-6'];
export const CARET_RIGHT_PATHS: readonly string[] = ['M9 6l6 6-6 6'];

const BASE_STYLE = 'flex:none;vertical-align:-0.125em';

/**
 * One icon as inline SVG, 1em square. `className` and `style` are the renderer's own constants; path data
 * comes only from the tables of this module and of the callout icon module.
 */
export function iconSvg(paths: readonly string[], className: string, style = ''): string {
  const drawn = paths.map((path) => `<path d="${path}"></path>`).join('');
  return `<svg class="zq-icon ${className}" viewBox="0 0 24 24" width="1em" height="1em" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" style="${BASE_STYLE}${style ? `;${style}` : ''}">${drawn}</svg>`;
}

type ChipIconName = keyof typeof CHIP_ICON_PATHS;

/** The chip icons drawn once, as every chip of every render uses the same markup. */
export const CHIP_ICONS = Object.fromEntries(
  (Object.keys(CHIP_ICON_PATHS) as ChipIconName[]).map((name) => [name, iconSvg(CHIP_ICON_PATHS[name], `zq-icon-${name}`)]),
) as Record<ChipIconName, string>;

/** The map card's pin, which sits in running text rather than a chip's flex row. */
export const MAP_PIN_ICON = iconSvg(PIN_PATHS, 'zq-icon-pin', 'margin-inline-end:0.3em');

/**
 * The fold caret of a callout as two icons, pointing down and right. The right one is hidden inline and
 * callouts.css shows it (hiding the other) while the callout is closed; copied outside the app, where that
 * sheet is absent, the caret simply points down.
 */
export const CALLOUT_CARET = iconSvg(CARET_DOWN_PATHS, 'zq-callout-caret zq-callout-caret-down', 'order:1;margin-inline-start:auto')
  + iconSvg(CARET_RIGHT_PATHS, 'zq-callout-caret zq-callout-caret-right', 'order:1;margin-inline-start:auto;display:none');
