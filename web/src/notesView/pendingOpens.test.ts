import { describe, expect, it, vi } from 'vitest';
import i18n, { ensureLocaleLoaded } from '../i18n';
import { OPENED_FILE_MAX_BYTES, classifyOpenFailure, createPendingOpens, openFailureMessage, type PendingOpensPort } from './pendingOpens';

const encode = (text: string) => new TextEncoder().encode(text);

function harness(queue: unknown[], files: Record<string, Uint8Array | Error>) {
  const port: PendingOpensPort = {
    take: vi.fn(async () => queue.shift() ?? []),
    read: vi.fn(async (path: string) => {
      const file = files[path];
      if (file === undefined) throw new Error('No such file or directory (os error 2)');
      if (file instanceof Error) throw file;
      return file;
    }),
  };
  const handlers = { opened: vi.fn(), failed: vi.fn(), settleAtStart: vi.fn() };
  return { port, handlers, pending: createPendingOpens(port, handlers) };
}

describe('pending opens', () => {
  it('opens only the last of several paths, with front-matter title and body', async () => {
    const { port, handlers, pending } = harness([['/a.md', '/b.md']], { '/a.md': encode('a'), '/b.md': encode('---\ntitle: Plans\n---\nBody text\n') });
    await pending.run(true);
    expect(port.read).toHaveBeenCalledTimes(1);
    expect(port.read).toHaveBeenCalledWith('/b.md', OPENED_FILE_MAX_BYTES);
    expect(handlers.opened).toHaveBeenCalledWith(expect.objectContaining({ path: '/b.md', name: 'b.md', title: 'Plans', body: 'Body text' }), true);
    expect(handlers.settleAtStart).not.toHaveBeenCalled();
  });

  it('settles the window when nothing waits at start, and does nothing on a later empty pass', async () => {
    const { handlers, pending } = harness([[], []], {});
    await pending.run(true);
    await pending.run(false);
    expect(handlers.settleAtStart).toHaveBeenCalledTimes(1);
    expect(handlers.opened).not.toHaveBeenCalled();
  });

  it('refuses bytes that are not UTF-8 and files over the limit, even when the host let them through', async () => {
    const { handlers, pending } = harness([['/bin.md'], ['/big.md']], {
      '/bin.md': new Uint8Array([0x48, 0xff, 0xfe]),
      '/big.md': new Uint8Array(OPENED_FILE_MAX_BYTES + 1),
    });
    await pending.run(false);
    await pending.run(false);
    expect(handlers.failed.mock.calls).toEqual([['notText'], ['tooLarge']]);
  });

  it('runs passes one after another', async () => {
    const order: string[] = [];
    let release: () => void = () => {};
    const port: PendingOpensPort = {
      take: vi.fn()
        .mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve(['/first.md']))))
        .mockImplementationOnce(async () => ['/second.md']),
      read: async (path) => encode(path),
    };
    const pending = createPendingOpens(port, { opened: (file) => order.push(file.path), failed: () => {}, settleAtStart: () => {} });
    const first = pending.run(true);
    const second = pending.run(false);
    await Promise.resolve();
    expect(port.take).toHaveBeenCalledTimes(1);
    release();
    await Promise.all([first, second]);
    expect(order).toEqual(['/first.md', '/second.md']);
  });

  it.each([
    ['tooLarge', 'tooLarge'],
    ['notText', 'notText'],
    ['No such file or directory (os error 2)', 'notFound'],
    ['file not found', 'notFound'],
    ['forbidden path', 'forbidden'],
    ['Permission denied (os error 13)', 'forbidden'],
    ['Operation not permitted (os error 1)', 'forbidden'],
    ['os error 21', 'other'],
    ['disk on fire', 'other'],
  ])('reads the error %j as %s', (text, kind) => {
    expect(classifyOpenFailure(new Error(text))).toBe(kind);
  });

  it('reads browser security errors as not allowed', () => {
    expect(classifyOpenFailure(new DOMException('blocked', 'SecurityError'))).toBe('forbidden');
  });

  it('words a failure in the interface language, naming the size limit', async () => {
    const english = (key: string, values?: Record<string, unknown>) => i18n.getFixedT('en')(key, values);
    expect(openFailureMessage('tooLarge', english)).toBe("Couldn't open that file. It is larger than 8 MB.");
    expect(openFailureMessage('forbidden', english)).toBe("Couldn't open that file. Tessellarium isn't allowed to read it.");
    await ensureLocaleLoaded('de');
    const german = (key: string, values?: Record<string, unknown>) => i18n.getFixedT('de')(key, values);
    expect(openFailureMessage('tooLarge', german)).toBe('Die Datei konnte nicht geöffnet werden. Sie ist größer als 8 MB.');
  });
});
