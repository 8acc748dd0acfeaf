// The measured functions of the translation-units bench, built by run.mjs with the app's own module.
import MarkdownIt from 'markdown-it';
import { join, segment } from '../../web/src/translate/translationUnits';

const TARGET_BYTES = 1_000_000;

/** About 1 MB of Markdown: the given examples in turn, each on its own lines, repeated. */
export function makeNote(examples: readonly string[]): string {
  const pieces: string[] = [];
  let size = 0;
  while (size < TARGET_BYTES) {
    for (const example of examples) {
      pieces.push(example);
      size += example.length + 1;
      if (size >= TARGET_BYTES) break;
    }
  }
  return pieces.join('\n');
}

/** Cuts the note into units and joins it back from their sources; answers the rebuilt length. */
export function ours(note: string): number {
  const segmented = segment(note);
  return join(segmented, segmented.units.map((unit) => unit.source)).length;
}

const markdownIt = new MarkdownIt();

/** markdown-it's block and inline parse of the same note; answers the token count. */
export function peer(note: string): number {
  return markdownIt.parse(note, {}).length;
}
