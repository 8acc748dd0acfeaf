import { describe, expect, it } from 'vitest';
import { SYNC_ITEM_LIMIT } from '../editor/sizeMeter';
import type { ImportItem } from './importTypes';
import { bodySize, isOversize, partBodyLimit, sealedSyncSize, splitBody, splitOversizeItem, type SplitWords } from './splitter';

const words: SplitWords = {
  untitled: 'Untitled',
  part: (title, index, total) => `${title} (${index}/${total})`,
  continued: (link) => `Continued in ${link}`,
};

const item = (body: string, extra: Partial<ImportItem> = {}): ImportItem => ({
  title: 'Big', body, tags: [], createdAt: '2024-01-01T00:00:00.000Z', updatedAt: '2024-01-01T00:00:00.000Z', ...extra,
});

describe('splitBody', () => {
  it.each<[string, string, number, string[]]>([
    ['at headings', '# A\naaaa\n# B\nbbbb', 11, ['# A\naaaa\n', '# B\nbbbb']],
    ['not at a heading inside fenced code', '# A\n```\n# no\n```\n# B\nb', 21, ['# A\n```\n# no\n```\n', '# B\nb']],
    ['at paragraphs when a section is too long', '# A\none\n\ntwo\n\nthree', 12, ['# A\none\n\n', 'two\n\nthree']],
    ['at lines when a paragraph is too long', 'aaaa\nbbbb\ncccc', 12, ['aaaa\nbbbb\n', 'cccc']],
    ['at characters when a line is too long', 'abcdefghij', 4, ['abcd', 'efgh', 'ij']],
    ['measuring escapes and UTF-8 as the sealed form does', 'é"é"', 4, ['é"', 'é"']],
  ])('cuts %s', (_name, body, limit, parts) => {
    const result = splitBody(body, limit);
    expect(result).toEqual(parts);
    expect(result.join('')).toBe(body);
    for (const part of result) expect(bodySize(part)).toBeLessThanOrEqual(limit);
  });

  it('packs small pieces greedily in order', () => {
    expect(splitBody('# a\n# b\n# c\n# d', 10)).toEqual(['# a\n# b\n', '# c\n# d']);
  });
});

describe('splitOversizeItem', () => {
  const section = (index: number) => `# Part ${index}\n${'word '.repeat(60_000)}\n`;

  it('cuts an oversize note into titled parts linked in order, each small enough to sync', () => {
    const big = item([0, 1, 2, 3].map(section).join(''), { tags: ['kept'] });
    expect(isOversize(big)).toBe(true);
    const parts = splitOversizeItem(big, words);
    expect(parts.length).toBeGreaterThanOrEqual(2);
    parts.forEach((part, index) => {
      expect(part.title).toBe(`Big (${index + 1}/${parts.length})`);
      expect(part.tags).toEqual(['kept']);
      expect(sealedSyncSize(part)).toBeLessThanOrEqual(SYNC_ITEM_LIMIT);
      if (index < parts.length - 1) expect(part.body.endsWith(`\n\nContinued in [[Big (${index + 2}/${parts.length})]]`)).toBe(true);
      else expect(part.body.includes('Continued in')).toBe(false);
    });
    expect(parts[1]!.body.startsWith('# Part')).toBe(true);
  });

  it('names the parts of an untitled note "Untitled"', () => {
    const parts = splitOversizeItem(item('x'.repeat(1_200_000), { title: '' }), words);
    expect(parts[0]!.title).toBe(`Untitled (1/${parts.length})`);
  });

  it('leaves whole a note whose other fields leave no room for any body', () => {
    const crowded = item('short body', { trackers: { blob: 'y'.repeat(1_000_000) } });
    expect(partBodyLimit(crowded)).toBeLessThan(0);
    expect(splitOversizeItem(crowded, words)).toEqual([crowded]);
  });

  it.each<[string, Partial<ImportItem>, boolean]>([
    ['a large note', {}, true],
    ['a large own-backup note', { id: 'a' }, false],
    ['a large task', { type: 'task' }, false],
  ])('%s counts as oversize: %s', (_name, extra, expected) => {
    expect(isOversize(item('z'.repeat(SYNC_ITEM_LIMIT), extra))).toBe(expected);
    expect(isOversize(item('small', extra))).toBe(false);
  });
});
