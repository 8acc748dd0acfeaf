import { utf8Bytes } from '../crypto/encoding';

// The size meter of the note's status bar, against the synchronisation limit of one item.

export const SYNC_ITEM_LIMIT = 1_048_576;
export const LARGE_TABLE_ROWS = 200;

export type SizeLevel = 'over' | 'share' | 'veryLong' | 'gettingLong' | null;
export type SizeMeter = { words: number; characters: number; lines: number; stored: number; level: SizeLevel; percent: number; largeTable: boolean };

function tableRows(body: string): number {
  let longest = 0;
  let run = 0;
  for (const line of body.split('\n')) {
    const trimmed = line.trim();
    run = trimmed.startsWith('|') && trimmed.endsWith('|') && trimmed.length > 1 ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  const htmlRows = (body.match(/<tr[\s>]/gi) ?? []).length;
  return Math.max(longest, htmlRows);
}

export function sizeMeter(body: string, sealedEstimate?: number | null): SizeMeter {
  const largeTable = tableRows(body) > LARGE_TABLE_ROWS;
  const characters = body.length;
  const words = (body.match(/[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu) ?? []).length;
  const lines = body === '' ? 0 : body.split('\n').length;
  const stored = sealedEstimate ?? Math.ceil(((utf8Bytes(body).length + 28) * 4) / 3);
  const share = stored / SYNC_ITEM_LIMIT;
  let level: SizeLevel = null;
  if (body.trim() !== '') {
    if (stored > SYNC_ITEM_LIMIT) level = 'over';
    else if (share >= 0.7) level = 'share';
    else if (share >= 0.62) level = 'veryLong';
    else if (share >= 0.41) level = 'gettingLong';
  }
  return { words, characters, lines, stored, level, percent: Math.min(99, Math.floor(share * 100)), largeTable };
}
