// What the effects module offers its callers, apart from the module so that callers load it only on first use.

export interface PlayEffectOptions {
  /** Reach of the row from the box's centre towards its text, in px (110 when absent). */
  rowWidth?: number;
  /** Where the row's text starts from the box's centre, in px (half the box plus 8 when absent). */
  textOffset?: number;
  rowEl?: HTMLElement | null;
  boxEl?: HTMLElement | null;
  rtl?: boolean;
  /** Follows the play's end, with its length in the effects' own time (seconds at half speed). */
  onDone?: (ownSeconds: number) => void;
}

export interface BoxRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface EffectsEngine {
  playCheckboxEffect: (id: string, box: BoxRect, options: PlayEffectOptions) => void;
}
