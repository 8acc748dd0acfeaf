// Type icons of callouts and the kanban board's glyph. Loaded only for texts that have callouts, so the
// renderer's own bundle stays small; until then callouts show without a type icon.
import type { CalloutKind } from '../syntax/blocks';
import { PIN_PATHS, circlePath } from './icons';

/** Kinds drawn without a type icon: plain folds and frames, and board columns, which carry their own head. */
type PlainKind = 'fold' | 'box' | 'panel' | 'column';
export type IconKind = Exclude<CalloutKind, PlainKind>;

const ring = circlePath(12, 12, 9);

/** 24 x 24 stroke paths by callout kind; `kanban` is the board's glyph. */
export const CALLOUT_ICON_PATHS: Readonly<Record<IconKind, readonly string[]>> = {
  info: [ring, 'M12 11v5', 'M12 8h.01'],
  note: ['M6 3h9l4 4v14H6z', 'M15 3v4h4', 'M9 12h6', 'M9 16h6'],
  update: ['M4 20h4L19 9l-4-4L4 16z', 'M13 7l4 4'],
  tip: ['M12 3l2 7 7 2-7 2-2 7-2-7-7-2 7-2z'],
  idea: ['M12 3a6 6 0 0 0-4 10.5c.8.8 1 1.5 1 2.5v2h6v-2c0-1 .2-1.7 1-2.5A6 6 0 0 0 12 3z', 'M10 21h4'],
  important: ['M12 3l2.6 5.6 6.1.7-4.5 4.2 1.2 6-5.4-3-5.4 3 1.2-6-4.5-4.2 6.1-.7z'],
  warning: ['M12 3L2 21h20z', 'M12 10v4', 'M12 17.5h.01'],
  caution: ['M8 3h8l5 5v8l-5 5H8l-5-5V8z', 'M12 8v5', 'M12 16h.01'],
  danger: ['M13 2L4 14h7l-1 8 9-12h-7z'],
  success: [ring, 'M8 12.5l3 3 5-6'],
  failure: [ring, 'M9 9l6 6', 'M15 9l-6 6'],
  bug: ['M7 10a5 5 0 0 1 10 0v4a5 5 0 0 1-10 0z', 'M12 10v9', 'M7 12H3', 'M17 12h4', 'M7 16l-3 2', 'M17 16l3 2', 'M9.5 5.5L8 3', 'M14.5 5.5L16 3'],
  todo: ['M6 4h12a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z', 'M8 12l3 3 5-6'],
  goal: [ring, circlePath(12, 12, 5), 'M12 12h.01'],
  decision: ['M12 21v-9', 'M12 12L6 6', 'M12 12l6-6', 'M6 6v4', 'M6 6h4', 'M18 6h-4', 'M18 6v4'],
  time: [ring, 'M12 7v5l3 2'],
  steps: ['M3 20h5v-5h5v-5h5V5h3'],
  place: PIN_PATHS,
  quote: ['M10 11H6V7h4v4c0 3-1.5 5-4 6', 'M20 11h-4V7h4v4c0 3-1.5 5-4 6'],
  example: ['M9 3h6', 'M10 3v6l-5 9a2 2 0 0 0 1.7 3h10.6a2 2 0 0 0 1.7-3l-5-9V3', 'M7.5 14h9'],
  abstract: ['M4 6h16', 'M4 10h16', 'M4 14h10', 'M4 18h6'],
  question: [ring, 'M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6V14', 'M12 17h.01'],
  definition: ['M5 4.5A1.5 1.5 0 0 1 6.5 3H19v15H6.5A1.5 1.5 0 0 0 5 19.5z', 'M5 19.5A1.5 1.5 0 0 0 6.5 21H19v-3', 'M9 7h6'],
  seealso: ['M5 12h14', 'M13 6l6 6-6 6'],
  kanban: ['M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z', 'M7.5 7v6', 'M12 7v9', 'M16.5 7v4'],
};
