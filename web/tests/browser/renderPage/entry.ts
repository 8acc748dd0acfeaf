// The renderer alone on a page, for the tests that need a real DOM under the raw-HTML cleaning.
import { mixedCorpus } from '../../../../bench/render/corpus';
import { prepareRender, rawTableFinishers, renderMarkdown, renderMarkdownSafe, renderMarkdownWithNoteLinks } from '../../../src/markdown/render';
import { cleanPlainBlock, sanitizeHtmlBlocks, sanitizeHtmlBlocksThoroughly } from '../../../src/markdown/sanitize';

/**
 * Each block through the plain way and the full way, on its own and with the renderer's table restyling: the
 * blocks where both answer and differ.
 */
function comparePlainAndFull(blocks: readonly string[]): { taken: number; differences: { block: string; plain: string; full: string | null }[] } {
  let taken = 0;
  const differences: { block: string; plain: string; full: string | null }[] = [];
  for (const block of blocks) {
    const plain = cleanPlainBlock(block, rawTableFinishers.plain);
    if (plain === null) continue;
    taken += 1;
    const full = sanitizeHtmlBlocksThoroughly([block], rawTableFinishers.dom)[0] ?? null;
    if (plain !== full) differences.push({ block, plain, full });
  }
  return { taken, differences };
}

/** The raw HTML blocks of the bench's mixed corpus. */
function benchCorpusBlocks(): string[] {
  return mixedCorpus().split('\n').filter((line) => line.startsWith('<div'));
}

(window as unknown as { zqRender: unknown }).zqRender = { prepareRender, renderMarkdown, renderMarkdownSafe, renderMarkdownWithNoteLinks };
(window as unknown as { zqSanitize: unknown }).zqSanitize = {
  benchCorpusBlocks,
  comparePlainAndFull,
  sanitizeHtmlBlocks: (blocks: string[]) => sanitizeHtmlBlocks(blocks, rawTableFinishers),
  sanitizeHtmlBlocksThoroughly: (blocks: string[]) => sanitizeHtmlBlocksThoroughly(blocks, rawTableFinishers.dom),
};
