import { describe, expect, it, vi } from 'vitest';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { BridgeHost, type BridgeCallbacks } from './bridgeHost';
import { writeBridgeSettings } from './bridgeStore';

// The activity log refuses every entry, as it does when its row cannot be sealed.
vi.mock('./bridgeStore', async (original) => ({ ...(await original<typeof import('./bridgeStore')>()), appendBridgeLog: async () => false }));

const ACCOUNT = 'pubkey-of-the-account';

describe('a write whose activity entry cannot be stored', () => {
  withSealedTestDatabase();

  it('fails as internal and leaves no note behind', async () => {
    await writeBridgeSettings(ACCOUNT, {
      v: 1, on: true, home: 'f-agent', scope: { all: false, unfiled: false, folders: [] },
      can: { add: true, organize: true, edit: false, trash: false, pictures: false },
    });
    const cb: BridgeCallbacks = {
      account: ACCOUNT, isReady: () => true, candidateNotes: () => [], searchCandidates: () => [], refresh: vi.fn(), scheduleSync: vi.fn(),
      openNoteIds: () => [], hasBufferedTyping: () => false, flushEditingBody: vi.fn(), recordEdit: vi.fn(),
      readAppSettings: () => ({ folders: [{ id: 'f-agent', name: 'Agent', parentId: null, order: 1 }], foldersDeleted: [], protectedViews: [], itemStyles: {} }),
    };
    const host = new BridgeHost(cb);
    const reply = await host.handleOne({ id: 'r', method: 'notes.create', params: { markdown: '# Lost?' }, client: 'cli', deadlineMs: Date.now() + 30_000 });
    expect(JSON.parse(reply!)).toEqual({ ok: false, error: { code: 'internal' } });
    expect(await db.notes.count()).toBe(0);
    expect(cb.refresh).not.toHaveBeenCalled();
  });
});
