import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ensureCanvasLoaded } from '../i18n';

const versions = [
  { id: 'v2', title: 'Plan', body: JSON.stringify({ v: 2, kind: 'board', nodes: [], edges: [] }), tags: [], at: '2026-01-02T10:00:00Z' },
  {
    id: 'v1', title: 'Plan', tags: [], at: '2026-01-01T10:00:00Z',
    body: JSON.stringify({ v: 1, kind: 'board', nodes: [{ id: 'a', type: 'sticky', position: { x: 0, y: 0 }, data: { text: 'Older idea' } }], edges: [] }),
  },
];
// The list is the device's queued versions alone: the service has none to give.
vi.mock('../editor/versionHistory', () => ({ keptVersions: async () => versions }));
vi.mock('../app/accountVersions', () => ({ accountVersions: {}, versionsStayHere: () => true, listAccountVersions: async () => [] }));
const restored: string[] = [];
vi.mock('../editor/versionRestore', () => ({
  restoreVersion: async (_id: string, version: { id: string }) => {
    restored.push(version.id);
    return 'restored';
  },
}));

const { CanvasHistory } = await import('./CanvasHistory');
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Pictures are handed out as object URLs; the test keeps what each one was made from.
const made: Blob[] = [];
URL.createObjectURL = (blob: Blob) => `blob:test/${made.push(blob)}`;
URL.revokeObjectURL = () => undefined;

describe('canvas version history', () => {
  let host: HTMLElement | null = null;
  afterEach(() => {
    host?.remove();
    made.length = 0;
    restored.length = 0;
  });

  it('draws an opened version as a picture, marks an unreadable one, and restores after writing what is pending', async () => {
    await ensureCanvasLoaded();
    host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const order: string[] = [];
    const onRestored = vi.fn(() => order.push('restored'));
    await act(async () => root.render(
      <CanvasHistory itemId="c1" readOnly={false} flush={async () => { order.push('flush'); }} onRestored={onRestored} onClose={() => undefined} />,
    ));
    await vi.waitFor(() => expect(host!.querySelectorAll('details')).toHaveLength(2));
    // Nothing is drawn until a version is opened.
    expect(made).toEqual([]);
    const [damaged, older] = [...host.querySelectorAll('details')];
    await act(async () => {
      older!.open = true;
      older!.dispatchEvent(new Event('toggle'));
    });
    await vi.waitFor(() => expect(older!.querySelector('img[data-canvas-version]')).not.toBeNull());
    expect(made).toHaveLength(1);
    expect(made[0]!.type).toBe('image/svg+xml');
    expect(await made[0]!.text()).toContain('Older idea');
    await act(async () => {
      damaged!.open = true;
      damaged!.dispatchEvent(new Event('toggle'));
    });
    expect(damaged!.querySelector('[role="alert"]')?.textContent).toBe('Cannot read this canvas');
    await act(async () => older!.querySelector('button')!.click());
    expect(restored).toEqual(['v1']);
    expect(order).toEqual(['flush', 'restored']);
    act(() => root.unmount());
  });

  it('offers no restore on a read-only canvas', async () => {
    host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<CanvasHistory itemId="c1" readOnly flush={async () => undefined} onRestored={() => undefined} onClose={() => undefined} />));
    await vi.waitFor(() => expect(host!.querySelectorAll('details')).toHaveLength(2));
    expect(host.querySelectorAll('button')).toHaveLength(1); // only Close
    act(() => root.unmount());
  });
});
