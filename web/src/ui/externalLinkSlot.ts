// Where links in rendered note text go. Kept apart from the components so the start can fill it
// without loading them.

let opener: (url: string) => void = () => {};

/** The link opener registers itself when it lands. */
export function registerExternalLinkOpener(next: (url: string) => void): void {
  opener = next;
}

export function openExternalLinkFromText(url: string): void {
  opener(url);
}
