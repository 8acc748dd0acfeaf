// The editor's text and highlight colours and its named font sizes: what a coloured or sized span
// of a note may hold, and what converters of other programs' rich text match their colours to.

export type PaletteColor = 'gray' | 'red' | 'orange' | 'yellow' | 'lime' | 'green' | 'teal' | 'blue' | 'indigo' | 'purple' | 'grape' | 'pink';

export const TEXT_COLORS: Readonly<Record<PaletteColor, string>> = {
  gray: '#868e96',
  red: '#e03131',
  orange: '#e8590c',
  yellow: '#f08c00',
  lime: '#66a80f',
  green: '#2f9e44',
  teal: '#0c8599',
  blue: '#1971c2',
  indigo: '#4263eb',
  purple: '#7048e8',
  grape: '#ae3ec9',
  pink: '#c2255c',
};

/** Highlight backgrounds; yellow is the plain highlight, which carries no value. */
export const HIGHLIGHT_COLORS: Readonly<Record<PaletteColor, string | null>> = {
  gray: 'rgba(134, 142, 150, 0.32)',
  red: 'rgba(255, 107, 107, 0.35)',
  orange: 'rgba(255, 146, 43, 0.35)',
  yellow: null,
  lime: 'rgba(148, 216, 45, 0.35)',
  green: 'rgba(64, 192, 87, 0.35)',
  teal: 'rgba(18, 184, 134, 0.35)',
  blue: 'rgba(51, 154, 240, 0.35)',
  indigo: 'rgba(92, 124, 250, 0.35)',
  purple: 'rgba(151, 117, 250, 0.35)',
  grape: 'rgba(204, 93, 232, 0.35)',
  pink: 'rgba(240, 101, 149, 0.35)',
};

export const NAMED_FONT_SIZES = { small: '0.85em', large: '1.25em', huge: '1.6em' } as const;
