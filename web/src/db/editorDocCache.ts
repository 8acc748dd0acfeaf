import { db } from './database';

// Parsed editor documents of very long bodies, so reopening such a note skips the Markdown parse.

export const EDITOR_DOC_MIN_LENGTH = 100_000;
export const EDITOR_DOC_PARSER = 3;
export const EDITOR_DOC_CACHE_ROWS = 12;

export async function readCachedEditorDoc(noteId: string, body: string): Promise<unknown> {
  if (body.length < EDITOR_DOC_MIN_LENGTH) return undefined;
  try {
    const row = await db.editorDocCache.get(noteId);
    return row && row.body === body && row.parser === EDITOR_DOC_PARSER ? row.json : undefined;
  } catch {
    return undefined;
  }
}

export async function cacheEditorDoc(noteId: string, body: string, json: unknown): Promise<void> {
  if (body.length < EDITOR_DOC_MIN_LENGTH) return;
  try {
    await db.editorDocCache.put({ noteId, body, json, parser: EDITOR_DOC_PARSER, cachedAt: Date.now() });
    if ((await db.editorDocCache.count()) <= EDITOR_DOC_CACHE_ROWS) return;
    // Keys only: the oldest row need not be opened to be dropped.
    const [oldest] = await db.editorDocCache.orderBy('cachedAt').limit(1).primaryKeys();
    if (oldest !== undefined && oldest !== noteId) await db.editorDocCache.delete(oldest);
  } catch {
    // a cache that cannot be written is only a slower open next time
  }
}
