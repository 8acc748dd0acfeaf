// For tests: recognises the renderer's own icons in rendered HTML, so checks of rendered output can allow
// exactly these SVG elements and nothing else that looks like them.
import { CALLOUT_ICON_PATHS } from './calloutIcons';
import { CARET_DOWN_PATHS, CARET_RIGHT_PATHS, CHIP_ICON_PATHS } from './icons';

const ICON_ATTRIBUTES = ['aria-hidden', 'class', 'fill', 'height', 'stroke', 'stroke-linecap', 'stroke-linejoin', 'stroke-width', 'style', 'viewBox', 'width'];

const KNOWN_DRAWINGS = new Set([...Object.values(CALLOUT_ICON_PATHS), ...Object.values(CHIP_ICON_PATHS), CARET_DOWN_PATHS, CARET_RIGHT_PATHS].map((paths) => paths.join('|')));

/** The path data of an icon element, in order. */
export const drawingOf = (svg: Element): string[] => [...svg.children].map((path) => path.getAttribute('d') ?? '');

/** Whether the element is one of our icons exactly: the fixed attributes, and paths from our own tables only. */
export function isOwnIcon(element: Element): boolean {
  if (element.tagName.toLowerCase() !== 'svg') return false;
  const names = [...element.attributes].map((attribute) => attribute.name).sort();
  if (names.join(' ') !== [...ICON_ATTRIBUTES].sort().join(' ')) return false;
  if (!/^zq-icon(?: zq-[a-z-]+)+$/.test(element.getAttribute('class')!) || element.getAttribute('viewBox') !== '0 0 24 24') return false;
  if (/url\(|expression/i.test(element.getAttribute('style')!)) return false;
  if ([...element.childNodes].some((node) => node.nodeType !== 1)) return false;
  const paths = [...element.children];
  if (paths.some((path) => path.tagName.toLowerCase() !== 'path' || path.attributes.length !== 1 || path.childNodes.length > 0)) return false;
  return KNOWN_DRAWINGS.has(drawingOf(element).join('|'));
}
