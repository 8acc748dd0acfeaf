// Placing through the host's commands: chunking, the finish's check values, the abort after any
// failure and the mapping of error words.
import { describe, expect, it } from 'vitest';
import { sha256Hex } from '../crypto/encoding';
import { CHUNK_BYTES, DestinationError, createDestination, folderCode, nativeCode } from './autoBackupDestination';

type Call = { command: string; args: unknown; headers?: Record<string, string> };

function nativeHost(answer: (call: Call, index: number) => unknown) {
  const calls: Call[] = [];
  const destination = createDestination({
    kind: 'native',
    invoke: async (command, args, options) => {
      const call = { command, args: args instanceof Uint8Array ? args.length : args, headers: options?.headers };
      calls.push(call);
      const reply = answer(call, calls.length - 1);
      if (reply instanceof Error) throw reply.message;
      return reply;
    },
    folders: { get: async () => null, set: async () => undefined, clear: async () => undefined },
    pickFolder: async () => { throw new Error('not here'); },
    saveBlob: async () => ({ ok: false, reason: 'failed' }),
  });
  return { calls, destination };
}

const NAME = 'tessellarium-backup-2026-03-04-0905-desk.zqbackupz';

describe('native placement', () => {
  it('sends 8 MiB raw bodies one at a time under the id, then finishes with size and SHA-256', async () => {
    const bytes = new Uint8Array(2 * CHUNK_BYTES + 5).fill(3);
    const { calls, destination } = nativeHost(({ command }) => (command === 'backup_dest_begin' ? 17 : command === 'backup_dest_finish' ? { ref: NAME, name: NAME, bytes: bytes.length } : null));
    const placed = await destination.placeBackup(NAME, bytes);
    expect(placed).toEqual({ ref: NAME, name: NAME, bytes: bytes.length, checked: true });
    expect(calls.map((call) => [call.command, call.args, call.headers])).toEqual([
      ['backup_dest_begin', { name: NAME }, undefined],
      ['backup_dest_chunk', CHUNK_BYTES, { 'x-backup-id': '17' }],
      ['backup_dest_chunk', CHUNK_BYTES, { 'x-backup-id': '17' }],
      ['backup_dest_chunk', 5, { 'x-backup-id': '17' }],
      ['backup_dest_finish', { id: 17, size: bytes.length, sha256: await sha256Hex(bytes) }, undefined],
    ]);
  });

  it.each([
    ['a write failure told on the next chunk', 'backup_dest_chunk', 'full', 'full'],
    ['a failure at finish', 'backup_dest_finish', 'mismatch', 'mismatch'],
    ['a folder that went away', 'backup_dest_chunk', 'no-destination', 'gone'],
    ['an unknown word', 'backup_dest_finish', 'bad-size', 'unknown'],
  ])('%s aborts the pending backup (its "bad-id" ignored) and throws the mapped code', async (_name, failing, word, code) => {
    const bytes = new Uint8Array(CHUNK_BYTES + 1);
    const { calls, destination } = nativeHost(({ command }, index) => {
      if (command === 'backup_dest_begin') return 4;
      if (command === 'backup_dest_abort') return new Error('bad-id');
      return command === failing && index >= 2 ? new Error(word) : null;
    });
    const error = await destination.placeBackup(NAME, bytes).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(DestinationError);
    expect((error as DestinationError).cause).toBe(code);
    expect(calls.at(-1)).toMatchObject({ command: 'backup_dest_abort', args: { id: 4 } });
    expect(calls.filter((call) => call.command === 'backup_dest_finish').length).toBe(failing === 'backup_dest_finish' ? 1 : 0);
  });

  it('a stop between chunks aborts before finishing', async () => {
    const stop = new AbortController();
    const { calls, destination } = nativeHost(({ command }) => {
      if (command === 'backup_dest_chunk') stop.abort();
      return command === 'backup_dest_begin' ? 9 : null;
    });
    await expect(destination.placeBackup(NAME, new Uint8Array(CHUNK_BYTES + 1), stop.signal)).rejects.toThrow();
    expect(calls.map((call) => call.command)).toEqual(['backup_dest_begin', 'backup_dest_chunk', 'backup_dest_abort']);
  });

  it.each([
    ['exists', 'backupExists', new Error('io'), true],
    ['exists', 'backupConfirmed', new Error('io'), false],
    ['exists', 'backupConfirmed', true, true],
    ['exists', 'backupExists', false, false],
  ] as const)('%s in doubt: %s answers its fallback', async (_command, method, reply, expected) => {
    const { destination } = nativeHost(() => reply);
    expect(await destination[method]('x.zqbackupz')).toBe(expected);
  });

  it('status errors read as no destination; a cancelled pick as null', async () => {
    expect(await nativeHost(() => new Error('io')).destination.destinationStatus()).toBeNull();
    expect(await nativeHost(() => null).destination.pickDestination()).toBeNull();
    await expect(nativeHost(() => new Error('denied')).destination.pickDestination()).rejects.toMatchObject({ cause: 'denied' });
  });
});

describe('error words', () => {
  it.each([
    ['gone', 'gone'], ['no-destination', 'gone'], ['denied', 'denied'], ['full', 'full'], ['mismatch', 'mismatch'], ['io', 'unknown'], [42, 'unknown'],
  ])('native %j is %s', (word, code) => expect(nativeCode(word)).toBe(code));

  it.each([
    ['NotFoundError', 'gone'], ['NotAllowedError', 'permission'], ['SecurityError', 'permission'], ['QuotaExceededError', 'full'], ['TypeError', 'unknown'],
  ])('browser %s is %s', (name, code) => expect(folderCode(new DOMException('x', name))).toBe(code));
});
