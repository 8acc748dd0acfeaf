import { describe, expect, it } from 'vitest';
import { editorMediaOf, type AccountStores } from './accountMedia';
import { Format2TooLargeError, type UploadProgress } from './mediaStores';

const FILE_ID = '0a0a0a0a-1111-4222-8333-444444444444';

/** Stores whose file calls are scripted; only what the editor's view reaches is filled in. */
function stores(attachments: Partial<AccountStores['attachments']>): AccountStores {
  return { images: {} as AccountStores['images'], attachments: attachments as AccountStores['attachments'] };
}

describe("the editor's view of the account's stores", () => {
  it('offers a file too large to open here for saving to disk instead', async () => {
    const saved: (string | null)[] = [];
    const media = editorMediaOf(
      stores({
        getAttachment: () => Promise.reject(new Format2TooLargeError(250_000_000)),
        saveAttachmentToDisk: async (uuid) => (saved.push(uuid), true),
      }),
      { onUploadStarted: () => ({ progress: () => undefined, done: () => undefined }) },
    );
    const loaded = await media.loadAttachment(FILE_ID);
    expect(loaded && 'saveToDisk' in loaded).toBe(true);
    expect(saved).toEqual([]);
    if (loaded && 'saveToDisk' in loaded) await loaded.saveToDisk();
    expect(saved).toEqual([FILE_ID]);
  });

  it('passes other read failures on', async () => {
    const media = editorMediaOf(stores({ getAttachment: () => Promise.reject(new Error('Attachment download failed: files 503')) }), {
      onUploadStarted: () => ({ progress: () => undefined, done: () => undefined }),
    });
    await expect(media.loadAttachment(FILE_ID)).rejects.toThrow('files 503');
  });

  it('shows an upload as it goes and stops it when the notice or the caller aborts', async () => {
    const shown: number[] = [];
    let done = 0;
    let noticeAbort: () => void = () => undefined;
    const media = editorMediaOf(
      stores({
        uploadAttachment: (_file, meta, options = {}) =>
          new Promise((resolve, reject) => {
            options.onProgress?.({ fraction: 0.5, bytesSent: 1, totalBytes: 2 } as UploadProgress);
            options.signal?.addEventListener('abort', () => reject(options.signal?.reason));
            if (meta.name === 'quick.bin') resolve({ uuid: FILE_ID, meta, uploaded: Promise.resolve() });
          }),
      }),
      {
        onUploadStarted: (_name, abort) => {
          noticeAbort = abort;
          return { progress: (progress) => shown.push(progress.fraction), done: () => void (done += 1) };
        },
      },
    );
    const fractions: number[] = [];
    expect(await media.storeAttachment(new Blob(['ab'], { type: 'text/plain' }), 'quick.bin', { onProgress: (fraction) => fractions.push(fraction) })).toEqual({
      uuid: FILE_ID,
      name: 'quick.bin',
      size: 2,
      mime: 'text/plain',
    });
    expect([shown, fractions, done]).toEqual([[0.5], [0.5], 1]);

    const byNotice = media.storeAttachment(new Blob(['ab']), 'slow.bin');
    noticeAbort();
    await expect(byNotice).rejects.toThrow('Upload aborted');
    const caller = new AbortController();
    const byCaller = media.storeAttachment(new Blob(['ab']), 'slow.bin', { signal: caller.signal });
    caller.abort();
    await expect(byCaller).rejects.toThrow('Upload aborted');
    expect(done).toBe(3);
  });
});
