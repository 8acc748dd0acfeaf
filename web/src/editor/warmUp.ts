// The editor's code warmed up before the first note is opened: the notes view calls this once the
// page is idle after unlock, so the first open does not also pay for loading, compiling and styling
// the editor (a 100,000-character note opened in about 1.5x the time of later opens). It builds one
// editor over a small note of every common kind of block, off screen, and takes it down again.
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
  const host = document.createElement('div');
  host.className = 'zq-note-editor';
  host.setAttribute('aria-hidden', 'true');
  // Laid out and styled as a shown editor is, but off screen and out of the reading order.
  host.style.cssText = 'position:fixed;left:-10000px;top:0;width:720px;contain:strict;height:600px;pointer-events:none';
  document.body.append(host);
  try {
    const editor = createNoteEditor({ element: host, markdown: SAMPLE, editable: true });
    requestAnimationFrame(() => {
      editor.destroy();
      host.remove();
    });
  } catch {
    // A warm-up that fails costs the first open its head start only; that open reports any error.
    host.remove();
  }
}
