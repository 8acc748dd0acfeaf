import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { ReadOnlyNote } from './ReadOnlyNote';
import type { NoteRecord } from '../notes/noteRecord';

describe('ReadOnlyNote', () => {
  it('draws a callout again with its type icon once the icon module has loaded', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const item = { id: 'n1', title: 'Read me', body: '> [!warning] Careful\n> Body text', tags: [], type: 'note' } as unknown as NoteRecord;
    await act(async () => { root.render(<ReadOnlyNote item={item} onChanged={() => undefined} />); });
    await expect.poll(() => host.querySelector('.zq-callout-typed svg') !== null, { timeout: 5000 }).toBe(true);
    expect(host.querySelector('.zq-callout-body')?.textContent).toContain('Body text');
    act(() => root.unmount());
    host.remove();
  });
});
