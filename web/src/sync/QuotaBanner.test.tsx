import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { QuotaBanner, quotaDaysLeft, type QuotaState } from './QuotaBanner';
import { OPEN_SYNC_PANEL } from './SyncPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const NOW = Date.parse('2026-06-01T12:00:00.000Z');
const daysBefore = (days: number, hours = 0) => new Date(NOW - days * 86_400_000 - hours * 3_600_000).toISOString();

describe('the days left before sync pauses', () => {
  it.each([
    [null, null],
    ['not a time', null],
    [daysBefore(0, 5), 90],
    [daysBefore(1, 23), 89],
    [daysBefore(89, 23), 1],
    [daysBefore(90), 0],
    [daysBefore(400), 0],
    // A service clock a little ahead counts as no day over yet.
    [new Date(NOW + 3_600_000).toISOString(), 90],
  ])('over since %s leaves %s', (since, left) => {
    expect(quotaDaysLeft(since, NOW)).toBe(left);
  });
});

describe('the quota banner', () => {
  const render = () => {
    const host = document.createElement('div');
    const root = createRoot(host);
    const show = (quota: QuotaState) => act(() => root.render(<QuotaBanner quota={quota} now={NOW} />));
    return { host, show, close: () => act(() => root.unmount()) };
  };

  it('explains a storage refusal with the days left, and stays dismissed until the state changes', async () => {
    const { host, show, close } = render();
    await show({ refused: 'storage', exceededSince: daysBefore(89), maxNotes: 5000 });
    expect(host.textContent).toContain("Storage full. Some notes couldn't sync. Free up space by trimming notes.");
    expect(host.textContent).toContain('Space from deleted files comes back about a day after you delete them.');
    expect(host.textContent).toContain('Over your storage limit. 1 day left to trim notes before sync pauses.');
    await act(() => host.querySelector<HTMLElement>('button:not([data-quota-open])')!.click());
    expect(host.textContent).toBe('');
    await show({ refused: 'storage', exceededSince: daysBefore(89), maxNotes: 5000 });
    expect(host.textContent).toBe('');
    await show({ refused: 'storage', exceededSince: daysBefore(80), maxNotes: 5000 });
    expect(host.textContent).toContain('10 days left');
    close();
  });

  it('names the item limit on a note-count refusal, with the limit only when the service gave it', async () => {
    const { host, show, close } = render();
    await show({ refused: 'noteCount', exceededSince: null, maxNotes: 2000 });
    expect(host.textContent).toContain('Item limit reached. Some new items couldn\'t sync. Empty the trash or delete items for good to free up slots.');
    expect(host.textContent).toContain('Your account holds up to 2000 items.');
    expect(host.textContent).not.toContain('Storage full');
    await show({ refused: 'noteCount', exceededSince: null, maxNotes: null });
    expect(host.textContent).not.toContain('holds up to');
    close();
  });

  it('after 90 days over shows the pause, which cannot be dismissed; nothing shows with no refusal and no overage', async () => {
    const { host, show, close } = render();
    await show({ refused: 'storage', exceededSince: daysBefore(91), maxNotes: 5000 });
    expect(host.querySelector('p')!.textContent).toBe(
      "Sync paused. You've been over your storage limit for 90+ days. Your notes are safe locally. Export and trim notes to resume sync.",
    );
    expect(host.querySelector('button:not([data-quota-open])')).toBeNull();
    // The way to what uses the space stays, and opens the sync panel at the storage usage.
    const opened: unknown[] = [];
    const count = (event: Event) => void opened.push(event instanceof CustomEvent ? event.detail : null);
    window.addEventListener(OPEN_SYNC_PANEL, count);
    const action = host.querySelector<HTMLElement>('[data-quota-open]')!;
    expect(action.textContent).toBe('View usage');
    await act(() => action.click());
    window.removeEventListener(OPEN_SYNC_PANEL, count);
    expect(opened).toEqual(['usage']);
    await show({ refused: null, exceededSince: null, maxNotes: 5000 });
    expect(host.textContent).toBe('');
    close();
  });
});
