import { describe, expect, it } from 'vitest';
import { openCab } from './cabReader';
import { gcabCabinet } from './cabTesting';
import { ImportBudget } from './importBudget';
import type { ImportArchive } from './importTypes';
import { openTar } from './tarReader';
import { makeTar } from './tarTesting';
import { openZip } from './zipReader';
import { buildZip } from './zipTesting';

const NOTE = 'Grüße aus dem Garten\n';
const PICTURE = Uint8Array.from({ length: 3_000 }, (_, index) => (index * 7) % 251);
const FILES = { 'Notes/garden.md': NOTE, 'Notes/media/photo.png': PICTURE };

// Each reader is handed the same two files, made by the kind's own writer where there is one.
const openers: [string, (budget: ImportBudget) => Promise<ImportArchive>][] = [
  ['zip', (budget) => openZip(buildZip(Object.entries(FILES).map(([name, data]) => ({ name, data, deflate: true }))), budget)],
  ['tar', (budget) => openTar(makeTar('pax', FILES), budget, { damaged: 'damaged', cutShort: 'cut short' })],
  ['cabinet', (budget) => openCab(gcabCabinet(FILES), budget)],
];

describe('an import archive, whichever kind', () => {
  it.each(openers)('a %s lists its files and reads them as text, bytes and media under the caps', async (_, open) => {
    const archive = await open(new ImportBudget({ mediaBytes: 2_000 }));
    expect(archive.entries.map((entry) => [entry.path, entry.name, entry.size])).toEqual([
      ['Notes/garden.md', 'garden.md', new TextEncoder().encode(NOTE).length],
      ['Notes/media/photo.png', 'photo.png', PICTURE.length],
    ]);
    const note = archive.find('Notes\\garden.md')!;
    const photo = archive.find('Notes/./media/photo.png')!;
    expect(await archive.text(note)).toBe(NOTE);
    expect(await archive.bytes(photo)).toEqual(PICTURE);
    // Past the media cap a picture is answered as absent, for the caller to count as skipped.
    expect(await archive.media(photo)).toBeNull();
    expect(await archive.media(note)).toEqual(new TextEncoder().encode(NOTE));
    expect(archive.find('Notes/absent.md')).toBeUndefined();
  });
});
