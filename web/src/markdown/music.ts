import abcjs from 'abcjs';
import { cleanStyle } from './sanitize';

// Sheet music for abc blocks, loaded only when a body holds one. abcjs draws into a live element (it
// measures text), so the drawing happens in a hidden element that is removed again; what it drew is then
// held to plain SVG shapes and text, because font directives in the tune reach its style sheet.

const KEPT_ELEMENTS = new Set(['svg', 'g', 'path', 'text', 'tspan', 'rect', 'line', 'circle', 'ellipse', 'polygon', 'polyline', 'title', 'desc', 'div']);

function scrub(root: Element): void {
  for (const element of Array.from(root.querySelectorAll('*'))) {
    if (!KEPT_ELEMENTS.has(element.tagName.toLowerCase())) {
      element.remove();
      continue;
    }
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name.toLowerCase();
      if (name.startsWith('on') || name.endsWith('href') || name === 'id' || name === 'class') element.removeAttribute(attribute.name);
      else if (name === 'style') {
        const style = cleanStyle(attribute.value);
        if (style === '') element.removeAttribute(attribute.name);
        else element.setAttribute('style', style);
      }
    }
  }
}

/** The tune as SVG inside a "div", or null when there is no document to draw in or nothing was drawn. */
export function renderAbcToHtml(code: string, tablature: boolean): string | null {
  const body = globalThis.document?.body;
  if (!body) return null;
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position:absolute;left:-10000px;top:0;width:740px;visibility:hidden';
  body.appendChild(host);
  try {
    abcjs.renderAbc(host, code, { add_classes: false, ...(tablature ? { tablature: [{ instrument: 'guitar' }] } : {}) });
    scrub(host);
    if (!host.querySelector('svg')) return null;
    return `<div class="zq-abc" style="overflow-x:auto;margin:1em 0">${host.innerHTML}</div>`;
  } catch {
    return null;
  } finally {
    host.remove();
  }
}
