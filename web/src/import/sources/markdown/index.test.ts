import { describe, expect, it } from 'vitest';
import { converterFor } from '../../sources';
import './index';

describe('the Markdown cards', () => {
  it.each(['markdown-folder', 'typora', 'ia-writer', 'zettlr', 'nextcloud-notes'])('%s reads a Markdown file as one note from Markdown files', async (source) => {
    const convert = converterFor(source, (count) => `${count}`);
    const result = await convert!(new File(['# Hi\n\nText'], 'first-note.md'), () => {});
    expect(result.source).toBe('markdown-folder');
    expect(result.notes.map((note) => note.title)).toEqual(['first note']);
  });

  it('obsidian reads a vault zip', async () => {
    const { buildZip } = await import('../../zipTesting');
    const zip = new File([buildZip([{ name: 'V/a.md', data: 'x' }]) as Uint8Array<ArrayBuffer>], 'v.zip');
    const result = await converterFor('obsidian', (count) => `${count}`)!(zip, () => {});
    expect([result.source, result.notes.map((note) => note.title)]).toEqual(['obsidian', ['a']]);
  });
});
