// Which fonts of a built-in list this device has. The web view has no font list, so each family
// is asked of the engine (`document.fonts.check`) and confirmed by measuring a sample against the
// generic fallbacks: an engine answers "true" for a family it does not know at all.

export const COMMON_FONTS: Readonly<Record<'sans' | 'serif' | 'mono', readonly string[]>> = {
  sans: ['Arial', 'Helvetica', 'Verdana', 'Tahoma', 'Trebuchet MS', 'Segoe UI', 'Roboto', 'Open Sans', 'Noto Sans', 'Ubuntu', 'Cantarell', 'DejaVu Sans', 'Liberation Sans', 'Fira Sans', 'Source Sans Pro', 'Lato', 'SF Pro Text'],
  serif: ['Georgia', 'Times New Roman', 'Palatino', 'Garamond', 'Baskerville', 'Cambria', 'Book Antiqua', 'Noto Serif', 'DejaVu Serif', 'Liberation Serif', 'Merriweather', 'Source Serif Pro', 'Crimson Text', 'PT Serif', 'New York'],
  mono: ['Menlo', 'Monaco', 'Consolas', 'Courier New', 'SF Mono', 'Cascadia Code', 'Fira Code', 'Fira Mono', 'Source Code Pro', 'DejaVu Sans Mono', 'Liberation Mono', 'Ubuntu Mono', 'Noto Sans Mono', 'Hack', 'IBM Plex Mono'],
};

export type FontProbe = (family: string) => boolean;

const SAMPLE = 'mmmmmmmmmlli1WQ@#';
const FALLBACKS = ['monospace', 'serif', 'sans-serif'];

/** The engine's probe: known to the font set and drawn differently from at least one generic fallback. */
export function engineFontProbe(): FontProbe {
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d');
  } catch {
    context = null;
  }
  return (family) => {
    if (!context) return false;
    const quoted = `"${family.replace(/["\\]/g, '')}"`;
    try {
      if (typeof document.fonts?.check === 'function' && !document.fonts.check(`16px ${quoted}`)) return false;
    } catch {
      return false;
    }
    return FALLBACKS.some((fallback) => {
      context.font = `72px ${fallback}`;
      const plain = context.measureText(SAMPLE).width;
      context.font = `72px ${quoted}, ${fallback}`;
      return context.measureText(SAMPLE).width !== plain;
    });
  };
}

const cache = new Map<string, boolean>();

/** The listed fonts of a family found on this device, in list order. */
export function installedFonts(family: keyof typeof COMMON_FONTS, probe: FontProbe = engineFontProbe()): string[] {
  return COMMON_FONTS[family].filter((name) => {
    const known = cache.get(name);
    if (known !== undefined) return known;
    const found = probe(name);
    cache.set(name, found);
    return found;
  });
}
