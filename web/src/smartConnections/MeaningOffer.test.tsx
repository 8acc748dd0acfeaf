import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildLinkIndex } from '../graph/linkIndex';
import { RelatedPanel } from '../graph/RelatedPanel';
import type { NoteRecord } from '../notes/noteRecord';
import { pluginState } from '../plugins/pluginState';
import { NO_DOOR_FLAG } from './onDeviceAi';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const note = { id: 'n1', title: 'Tomatoes', body: 'seeds', tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null } as NoteRecord;
let root: Root | null = null;

async function mountPanel() {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<RelatedPanel item={note} byId={new Map([[note.id, note]])} links={buildLinkIndex([note])} hidden={() => false} indexVersion={0} onOpen={() => {}} />));
  await vi.waitFor(() => expect(host.querySelector('[data-meaning-offer]')).not.toBeNull());
  const click = (selector: string) => act(async () => host.querySelector<HTMLButtonElement>(selector)!.click());
  return { host, click, offered: () => host.querySelector('[data-meaning-offer]') !== null };
}

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.replaceChildren();
  localStorage.clear();
  pluginState.set('smartConnections', { status: 'off' });
});

describe('the smart-connections offer beside a note', () => {
  it('"Don\'t show again" hides it in every note with a notice whose Undo brings it back', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const panel = await mountPanel();
      await panel.click('[data-meaning-offer-never]');
      expect(localStorage.getItem(NO_DOOR_FLAG)).toBe('1');
      expect(panel.host.querySelector('[data-meaning-notice]')?.textContent).toContain('Hidden in all notes. Smart connections stays in Settings > Downloads > Plugins.');
      await panel.click('[data-meaning-notice] button');
      expect([localStorage.getItem(NO_DOOR_FLAG), panel.offered()]).toEqual([null, true]);

      await panel.click('[data-meaning-offer-never]');
      await act(async () => vi.advanceTimersByTime(6_000));
      expect([panel.host.querySelector('[data-meaning-notice]'), panel.offered(), localStorage.getItem(NO_DOOR_FLAG)]).toEqual([null, false, '1']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows while the feature is off or failed, and not while it downloads or is on', async () => {
    const panel = await mountPanel();
    for (const [status, shown] of [['error', true], ['downloading', false], ['on', false], ['off', true]] as const) {
      await act(async () => pluginState.set('smartConnections', status === 'downloading' ? { status, loaded: 0, total: 1, waiting: false } : { status }));
      expect([status, panel.offered()]).toEqual([status, shown]);
    }
  });
});
