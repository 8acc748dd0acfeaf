// One item's document as a picture: the page is laid out in a hidden frame one A4 page wide and
// photographed whole by SnapDOM. The frame runs no script, and every address that is not already
// inside the document is dropped before the capture, because the capture library fetches what it
// inlines from this page, where the document's own no-fetch policy does not hold.
import { snapdom } from '@zumer/snapdom';

export type ImageFormat = 'png' | 'jpg';

// The width of an A4 page in CSS pixels, and its height.
const FRAME_WIDTH = 794;
const FRAME_HEIGHT = 1123;
const LOAD_WAIT_MS = 5000;

const WRAP_PRE = 'pre:not(.zq-copy-box) { white-space: pre-wrap !important; overflow-wrap: anywhere; overflow: visible !important; }';

/** The canvas limits: phones and tablets get a smaller canvas than desktops. */
function canvasLimits(mobile: boolean): { pixels: number; side: number } {
  return mobile ? { pixels: 16_000_000, side: 14_000 } : { pixels: 36_000_000, side: 16_000 };
}

/** The pixel ratio of a capture of `width` × `height` CSS pixels: at most 2, at least 0.5, within the canvas limits. */
export function imagePixelRatio(width: number, height: number, mobile: boolean): number {
  const limits = canvasLimits(mobile);
  const fit = Math.min(2, Math.sqrt(limits.pixels / (width * height)), limits.side / Math.max(width, height));
  return Math.max(0.5, Math.floor(fit * 100) / 100);
}

function isMobileDevice(): boolean {
  const platform = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData?.platform ?? '';
  return /^(iOS|Android)$/i.test(platform) || /iPhone|iPad|iPod|Android/.test(navigator.userAgent);
}

const INSIDE = /^\s*(data:|blob:|#)/i;

// Addresses outside the document are cut before the capture: the capture would fetch them.
function dropOutsideAddresses(doc: Document): void {
  for (const element of Array.from(doc.querySelectorAll('[src], [srcset], [poster], [href], [style], link, style'))) {
    if (element.localName === 'link') {
      element.remove();
      continue;
    }
    if (element.localName === 'style') {
      if (element.parentElement !== doc.head) element.remove();
      continue;
    }
    for (const name of ['src', 'poster']) {
      const value = element.getAttribute(name);
      if (value !== null && !INSIDE.test(value)) element.removeAttribute(name);
    }
    element.removeAttribute('srcset');
    // Links stay as text; only pictures inside SVG load what "href" names.
    if (element.namespaceURI === 'http://www.w3.org/2000/svg' && (element.localName === 'image' || element.localName === 'use')) {
      for (const name of ['href', 'xlink:href']) {
        const value = element.getAttribute(name);
        if (value !== null && !INSIDE.test(value)) element.removeAttribute(name);
      }
    }
    const style = element.getAttribute('style');
    if (style !== null && /url\(/i.test(style)) {
      element.setAttribute('style', style.replace(/url\(\s*(['"]?)(.*?)\1\s*\)/gi, (whole, _quote: string, address: string) => (INSIDE.test(address) ? whole : 'none')));
    }
  }
}

function nextFrame(view: Window): Promise<void> {
  return new Promise((resolve) => view.requestAnimationFrame(() => resolve()));
}

async function pageSettled(doc: Document): Promise<void> {
  const pictures = Array.from(doc.images).map((picture) =>
    picture.complete
      ? picture.decode().catch(() => undefined)
      : new Promise<void>((resolve) => {
          picture.addEventListener('load', () => resolve(), { once: true });
          picture.addEventListener('error', () => resolve(), { once: true });
        }),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, LOAD_WAIT_MS);
  });
  await Promise.race([Promise.all([doc.fonts.ready, ...pictures]), deadline]);
  clearTimeout(timer);
}

function frameLoaded(frame: HTMLIFrameElement): Promise<void> {
  return new Promise((resolve) => frame.addEventListener('load', () => resolve(), { once: true }));
}

/** The document as a PNG or JPEG picture one page wide and as tall as its content. */
export async function renderHtmlToImageBlob(html: string, format: ImageFormat, pageBackground = '#ffffff'): Promise<Blob> {
  const frame = document.createElement('iframe');
  // Same origin so the capture can read the frame; no "allow-scripts", so nothing in the note runs.
  frame.setAttribute('sandbox', 'allow-same-origin');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.style.cssText = `position: fixed; left: 0; top: 0; width: ${FRAME_WIDTH}px; height: ${FRAME_HEIGHT}px; opacity: 0.01; z-index: -2147483647; pointer-events: none; border: 0;`;
  try {
    // Cleaned before the frame parses it, so not even a refused request is started.
    const inert = new DOMParser().parseFromString(html, 'text/html');
    dropOutsideAddresses(inert);
    const loaded = frameLoaded(frame);
    frame.srcdoc = `<!doctype html>\n${inert.documentElement.outerHTML}`;
    document.body.appendChild(frame);
    await loaded;
    const doc = frame.contentDocument;
    const view = frame.contentWindow;
    if (!doc || !view || !doc.body) throw new Error('Could not prepare image export frame.');
    const wrap = doc.createElement('style');
    wrap.textContent = WRAP_PRE;
    doc.head.appendChild(wrap);

    await pageSettled(doc);
    await nextFrame(view);
    await nextFrame(view);

    const root = doc.documentElement;
    const width = Math.max(root.scrollWidth, doc.body.scrollWidth, FRAME_WIDTH);
    const height = Math.max(1, root.scrollHeight, doc.body.scrollHeight);
    frame.style.height = `${height}px`;
    await nextFrame(view);

    const ratio = imagePixelRatio(width, height, isMobileDevice());
    const capture = await snapdom(doc.body, { dpr: ratio, scale: 1, embedFonts: true, backgroundColor: pageBackground });
    const blob = await capture.toBlob({ format: format === 'jpg' ? 'jpeg' : 'png', quality: 0.92 });
    if (!blob || blob.size === 0) throw new Error('Rendered image was empty.');
    return blob;
  } finally {
    frame.remove();
  }
}
