import { describe, expect, it, vi } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { BridgeCallbacks, BridgeRequest } from './bridgeHost';
import { mountBridgeHost, type BridgeNative, type BridgeStatus } from './bridgeController';
import { writeBridgeSettings, type BridgeSettings } from './bridgeStore';

const ACCOUNT = 'pubkey-of-the-account';
const ON: BridgeSettings = {
  v: 1, on: true, home: 'f-agent', scope: { all: false, unfiled: false, folders: [] },
  can: { add: true, organize: true, edit: false, trash: false, pictures: false },
};

class FakeNative implements BridgeNative {
  startAnswer: { ok: true } | { ok: false; error: string } = { ok: true };
  starts = 0;
  stops = 0;
  queue: BridgeRequest[] = [];
  replies: { id: string; json: string }[] = [];
  private pending: (() => void) | null = null;
  private stopped: (() => void) | null = null;
  private closers = new Set<() => void>();
  async start() {
    this.starts += 1;
    return this.startAnswer;
  }
  async stop() {
    for (const closer of this.closers) closer();
    this.stops += 1;
  }
  async take() {
    return this.queue.splice(0);
  }
  async reply(id: string, json: string) {
    this.replies.push({ id, json });
  }
  async onPending(handler: () => void) {
    this.pending = handler;
    return () => (this.pending = null);
  }
  async onStopped(handler: () => void) {
    this.stopped = handler;
    return () => (this.stopped = null);
  }
  addCloseHandler(handler: () => void) {
    this.closers.add(handler);
    return () => this.closers.delete(handler);
  }
  firePending() {
    this.pending?.();
  }
  fireStopped() {
    this.stopped?.();
  }
}

function callbacks(folders: string[]): BridgeCallbacks {
  return {
    account: ACCOUNT, isReady: () => true, candidateNotes: () => [], searchCandidates: () => [], refresh: vi.fn(), scheduleSync: vi.fn(),
    openNoteIds: () => [], hasBufferedTyping: () => false, flushEditingBody: vi.fn(), recordEdit: vi.fn(), onStopped: vi.fn(),
    readAppSettings: () => ({ folders: folders.map((id) => ({ id, name: id, parentId: null, order: 1 })), foldersDeleted: [], protectedViews: [], itemStyles: {} }),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

describe('mountBridgeHost', () => {
  withSealedTestDatabase();

  it('runs the bridge while local access is on, answers pending requests, and restarts after a self-stop only when asked', async () => {
    await writeBridgeSettings(ACCOUNT, ON);
    const native = new FakeNative();
    const seen: BridgeStatus[] = [];
    const cb = callbacks(['f-agent']);
    const controller = mountBridgeHost(cb, (status) => seen.push(status), native);
    await controller.syncListener();
    expect(controller.status).toBe('on');
    native.queue.push({ id: 'q1', method: 'status', params: {}, client: 'cli', deadlineMs: Date.now() + 30_000 });
    native.firePending();
    await settle();
    expect(JSON.parse(native.replies[0]!.json)).toMatchObject({ ok: true, result: { on: true } });

    native.fireStopped();
    expect(controller.status).toBe('stopped');
    expect(cb.onStopped).toHaveBeenCalled();
    await controller.syncListener();
    expect(native.starts).toBe(1);
    await controller.syncListener({ manual: true });
    expect(native.starts).toBe(2);
    expect(controller.status).toBe('on');

    await writeBridgeSettings(ACCOUNT, { ...ON, on: false });
    await controller.syncListener({ manual: true });
    expect(controller.status).toBe('off');
    expect(seen).toEqual(['on', 'stopped', 'on', 'off']);
    controller.dispose();
  });

  it('reports a failed start with its error word and tries again on the next sync', async () => {
    await writeBridgeSettings(ACCOUNT, ON);
    const native = new FakeNative();
    native.startAnswer = { ok: false, error: 'already_running' };
    const controller = mountBridgeHost(callbacks(['f-agent']), () => {}, native);
    await controller.syncListener();
    expect([controller.status, controller.lastError]).toEqual(['error', 'already_running']);
    native.startAnswer = { ok: true };
    await controller.syncListener();
    expect(controller.status).toBe('on');
    controller.dispose();
  });

  it('stays off when the Agent folder no longer exists', async () => {
    await writeBridgeSettings(ACCOUNT, ON);
    const native = new FakeNative();
    const controller = mountBridgeHost(callbacks([]), () => {}, native);
    await controller.syncListener({ manual: true });
    expect(controller.status).toBe('off');
    expect(native.starts).toBe(0);
    controller.dispose();
  });
});
