// Building the editor's view inside an element that is on the page makes the browser lay out the
// whole note while the view is still being set up (the view reads the page's selection at the end),
// and again when it first paints. Built off the page, the note is laid out once, at the first paint.

/** Runs `build` with `element` taken off the page, then puts it back exactly where it was. */
export function whileDetached<Result>(element: HTMLElement | null, build: () => Result): Result {
  const parent = element?.isConnected ? element.parentNode : null;
  if (!element || !parent) return build();
  const next = element.nextSibling;
  parent.removeChild(element);
  try {
    return build();
  } finally {
    parent.insertBefore(element, next);
  }
}
