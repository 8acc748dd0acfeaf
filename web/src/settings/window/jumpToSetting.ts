// Bringing a chosen setting's row into view and flashing it. Panes load and lay out in their own
// time, so the row is looked for frame by frame, and scrolled to again until it stops moving.

export const FIND_GIVE_UP_MS = 1_500;
export const SETTLE_GIVE_UP_MS = 1_200;
export const SETTLE_FRAMES = 5;
export const FLASH_MS = 2_200;
export const FLASH_REDUCED_MS = 1_200;

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia(REDUCED_MOTION).matches;
  } catch {
    return false;
  }
}

function scrollingParent(element: HTMLElement, fallback: HTMLElement): HTMLElement {
  for (let node = element.parentElement; node && node !== document.body; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
    if (node === fallback) break;
  }
  return fallback;
}

function findRow(container: HTMLElement, id: string): HTMLElement | null {
  for (const element of container.querySelectorAll<HTMLElement>('[data-setting]')) if (element.dataset.setting === id) return element;
  return null;
}

/** Lays a fading highlight behind `row`; it removes itself when its animation ends. */
export function flashRow(row: HTMLElement, reduced: boolean = prefersReducedMotion()): () => void {
  const overlay = document.createElement('div');
  overlay.className = 'zq-setting-flash';
  overlay.setAttribute('aria-hidden', 'true');
  overlay.dataset.settingFlash = '';
  const duration = reduced ? FLASH_REDUCED_MS : FLASH_MS;
  overlay.style.animation = reduced ? 'none' : `zq-setting-flash ${duration}ms linear forwards`;
  row.classList.add('zq-setting-flashing');
  row.prepend(overlay);
  const timer = setTimeout(() => remove(), duration);
  function remove() {
    clearTimeout(timer);
    overlay.remove();
    if (!row.querySelector('[data-setting-flash]')) row.classList.remove('zq-setting-flashing');
  }
  return remove;
}

/**
 * Looks for the row of setting `id` inside `container` each frame for up to 1,500 ms, scrolls it
 * into view until its top has held still for five frames (or 1,200 ms), then flashes it. A row that
 * never appears is left alone. The answer stops the search and removes a flash already shown.
 */
export function jumpToSetting(container: HTMLElement, id: string): () => void {
  const reduced = prefersReducedMotion();
  const started = performance.now();
  let foundAt: number | null = null;
  let lastTop: number | null = null;
  let still = 0;
  let frame: number | null = null;
  let unflash: (() => void) | null = null;

  const step = () => {
    frame = null;
    const now = performance.now();
    const row = findRow(container, id);
    if (!row) {
      if (foundAt === null && now - started < FIND_GIVE_UP_MS) frame = requestAnimationFrame(step);
      return;
    }
    if (foundAt === null) foundAt = now;
    const scroller = scrollingParent(row, container);
    const tall = row.getBoundingClientRect().height > scroller.clientHeight;
    row.scrollIntoView({ block: tall ? 'start' : 'center', behavior: reduced ? 'auto' : 'smooth' });
    const top = row.getBoundingClientRect().top;
    still = lastTop !== null && Math.abs(top - lastTop) <= 1 ? still + 1 : 0;
    lastTop = top;
    if (still >= SETTLE_FRAMES || now - foundAt >= SETTLE_GIVE_UP_MS) {
      unflash = flashRow(row, reduced);
      return;
    }
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    unflash?.();
  };
}
