import { describe, expect, it, vi } from 'vitest';
import { StorageCommandError, commandError, createOwnStorageNative, unframeReply } from './ownStorageNative';
import { S3TransportError } from './records';

function frame(header: unknown, body = ''): Uint8Array {
  const head = new TextEncoder().encode(typeof header === 'string' ? header : JSON.stringify(header));
  const tail = new TextEncoder().encode(body);
  const bytes = new Uint8Array(4 + head.length + tail.length);
  new DataView(bytes.buffer).setUint32(0, head.length, false);
  bytes.set(head, 4);
  bytes.set(tail, 4 + head.length);
  return bytes;
}

const ACCOUNT = 'cd'.repeat(32);

function bridge(answer: (command: string, args: unknown) => unknown) {
  const calls: { command: string; args: unknown; options?: { headers: Record<string, string> } }[] = [];
  const handlers: ((payload: unknown) => void)[] = [];
  const native = createOwnStorageNative({
    invoke: async (command, args, options) => {
      calls.push({ command, args, options });
      return answer(command, args);
    },
    listen: async (_event, handler) => {
      handlers.push(handler);
      return () => undefined;
    },
  });
  return { native, calls, handlers };
}

describe('native error words', () => {
  it.each([
    ['a word of 40 characters', 'x'.repeat(40), 'x'.repeat(40)],
    ['a text of 41 characters', 'x'.repeat(41), 'failed'],
    ['an empty text', '', 'failed'],
    ['an error object', new Error('busy'), 'failed'],
    ['a native word', 'no-secret', 'no-secret'],
  ])('%s', async (_name, rejection, code) => {
    expect(commandError(rejection).code).toBe(code);
    const { native } = bridge(() => Promise.reject(rejection));
    const failure = await native.storageStatus().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(StorageCommandError);
    expect(failure).toMatchObject({ name: 'StorageCommandError', code, message: code });
  });
});

describe('unframing a reply', () => {
  it('reads the header, keeps the later of two equal names and views the body', () => {
    const bytes = frame({ status: 206, headers: [['ETag', '"a"'], ['etag', '"b"'], ['content-range', 'bytes 0-1/9']], s3Code: null }, 'hi');
    const reply = unframeReply(bytes.buffer);
    expect(reply).toMatchObject({ status: 206, headers: { etag: '"b"', 'content-range': 'bytes 0-1/9' }, s3Code: null });
    expect(new TextDecoder().decode(reply.body)).toBe('hi');
    expect(reply.body.buffer).toBe(bytes.buffer);
  });

  it('takes an absent s3Code as null and a present one as it is', () => {
    expect(unframeReply(frame({ status: 404, headers: [] })).s3Code).toBeNull();
    expect(unframeReply(frame({ status: 404, headers: [], s3Code: 'NoSuchKey' })).s3Code).toBe('NoSuchKey');
  });

  it.each([
    ['too short', new Uint8Array([0, 0, 0])],
    ['a length beyond the buffer', frame({ status: 200, headers: [] }).subarray(0, 10)],
    ['an empty header', frame('')],
    ['a header that is not JSON', frame('{status')],
  ])('refuses %s', (_name, bytes) => {
    expect(() => unframeReply(bytes)).toThrow(Error);
  });
});

describe('storage requests', () => {
  const framed = frame({ status: 200, headers: [['etag', '"e"']] }, 'ok');

  it('sends put bodies raw with the record in the x-own-storage header', async () => {
    const { native, calls } = bridge(() => framed.buffer);
    const body = new Uint8Array([1, 2, 3]);
    const reply = await native.storageRequest('pinned', ACCOUNT, { kind: 'put', uuid: 'u', cond: 'create' }, body);
    expect(reply.headers.etag).toBe('"e"');
    expect(calls).toEqual([
      {
        command: 'own_storage_request',
        args: body,
        options: { headers: { 'x-own-storage': JSON.stringify({ which: 'pinned', account: ACCOUNT, op: { kind: 'put', uuid: 'u', cond: 'create' } }) } },
      },
    ]);
  });

  it('refuses a put without body before calling the native side', async () => {
    const { native, calls } = bridge(() => framed.buffer);
    await expect(native.storageRequest('pending', ACCOUNT, { kind: 'mpPart', uuid: 'u', uploadId: 'x', partNumber: 1 })).rejects.toMatchObject({ code: 'bad-request' });
    expect(calls).toEqual([]);
  });

  it('sends other operations as JSON arguments and never their body', async () => {
    const { native, calls } = bridge(() => framed.buffer);
    await native.storageRequest('pending', ACCOUNT, { kind: 'get', uuid: 'u' }, new Uint8Array([9]));
    expect(calls).toEqual([{ command: 'own_storage_request', args: { call: { which: 'pending', account: ACCOUNT, op: { kind: 'get', uuid: 'u' } } }, options: undefined }]);
  });

  it.each([
    ['a native word', () => Promise.reject('no-pin'), 'no-pin'],
    ['an unreadable frame', () => frame('').buffer, 'failed'],
    ['a rejection that is no word', () => Promise.reject({ any: 1 }), 'failed'],
  ])('the transport reports %s as S3TransportError', async (_name, answer, code) => {
    const { native, calls } = bridge(answer);
    const transport = native.nativeS3Transport(ACCOUNT, 'pinned');
    const failure = await transport.send({ kind: 'head', uuid: 'u' }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(S3TransportError);
    expect(failure).toMatchObject({ name: 'S3TransportError', code });
    expect(calls[0]?.args).toEqual({ call: { which: 'pinned', account: ACCOUNT, op: { kind: 'head', uuid: 'u' } } });
  });

  it('passes the restore reads through and drops the end result', async () => {
    const { native, calls } = bridge((command) => (command === 'own_storage_restore_request' ? framed.buffer : 'ignored'));
    const reply = await native.restoreRequest('s'.repeat(64), { kind: 'top' });
    expect(reply.status).toBe(200);
    await expect(native.restoreEnd()).resolves.toBeUndefined();
    expect(calls.map((call) => [call.command, call.args])).toEqual([
      ['own_storage_restore_request', { call: { session: 's'.repeat(64), op: { kind: 'top' } } }],
      ['own_storage_restore_end', undefined],
    ]);
  });
});

describe('the restore question', () => {
  it.each([
    [true, true],
    [false, false],
    ['true', false],
    [null, false],
  ])('payload %j tells the page %s', async (payload, asking) => {
    const { native, handlers } = bridge(() => null);
    const seen = vi.fn();
    await native.watchRestoreAsk(seen);
    handlers[0]?.(payload);
    expect(seen).toHaveBeenCalledWith(asking);
  });
});
