export const FOCUSABLE_SELECTOR =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), details > summary:first-of-type, [contenteditable="true"], [tabindex]:not([tabindex="-1"])';

function hasLayoutBox(element: HTMLElement): boolean {
  return element.getClientRects().length > 0;
}

export function focusableWithin(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)).filter(hasLayoutBox);
}

/** Tab and Shift+Tab cycle inside the container; returns whether the key was taken. */
export function trapTab(event: KeyboardEvent | React.KeyboardEvent, container: HTMLElement): boolean {
  if (event.key !== 'Tab') return false;
  // Events from portals (menus opened inside the dialog) reach here through the component tree;
  // they are not the dialog's to steer.
  if (!(event.target instanceof Node) || !container.contains(event.target)) return false;
  const items = focusableWithin(container);
  event.preventDefault();
  if (items.length === 0) return true;
  const first = items[0]!;
  const last = items[items.length - 1]!;
  const active = document.activeElement as HTMLElement | null;
  const index = active ? items.indexOf(active) : -1;
  if (event.shiftKey) {
    if (index <= 0) last.focus();
    else items[index - 1]!.focus();
  } else if (index === -1 || index === items.length - 1) {
    first.focus();
  } else {
    items[index + 1]!.focus();
  }
  return true;
}
