// The editor's code warmed up before the first note is opened: the notes view calls this once the
// page is idle after unlock, so the first open does not also pay for loading and compiling the
// editor (a 100,000-character note opened in about 1.5x the time of later opens). It
// builds one editor over a small note of every common kind of block, detached, and takes it down.
import { createNoteEditor } from './noteEditor';

const SAMPLE = [
  '# Heading',
  '',
  'A paragraph with **strong**, *emphasis*, `code`, ~~strike~~, a [link](https://example.com) and an autolink https://example.com.',
  '',
  '## Lists',
  '',
  '- one',
  '- two',
  '  - nested',
  '',
  '1. first',
  '2. second',
  '',
  '- [ ] task',
  '- [x] done',
  '',
  '> a quote',
  '',
  '```js',
  'const answer = 42;',
  '```',
  '',
  '| a | b |',
  '| - | - |',
  '| 1 | 2 |',
  '',
  '---',
  '',
  'Closing words.',
].join('\n');

let warmed = false;

/** Warms the editor once per page; later calls do nothing. Failures are the real open's to show. */
export function warmEditor(): void {
  if (warmed || typeof document === 'undefined') return;
  warmed = true;
  try {
    // Detached: the page's own editors and what looks for them never meet this one.
    createNoteEditor({ markdown: SAMPLE, editable: true }).destroy();
  } catch {
    // A warm-up that fails costs the first open its head start only; that open reports any error.
  }
}
