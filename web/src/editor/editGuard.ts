// The cross-tab edit guard: tabs of the same origin tell each other which notes they are editing,
// so that a background merge never lands in a note that is open in an editor here or being typed
// into elsewhere.

export const EDITOR_TABS_CHANNEL = 'tessellarium-editor-tabs';
export const ANNOUNCE_EVERY_MS = 1_000;
export const EDITED_ELSEWHERE_MS = 10_000;

type Message = { edited?: string; merged?: string };
type ChannelLike = { postMessage(message: Message): void; close(): void; onmessage: ((event: { data: unknown }) => void) | null };

export type EditGuard = {
  announceEdit(noteId: string): void;
  editedElsewhere(noteId: string): boolean;
  announceMerged(noteId: string): void;
  onMergedElsewhere(listener: (noteId: string) => void): () => void;
  registerOpenEditor(token: string, noteId: string): void;
  releaseOpenEditor(token: string, noteId?: string): void;
  hasOpenEditor(noteId: string): boolean;
  mayMergeInBackground(noteId: string): boolean;
  close(): void;
};

export function createEditGuard(
  createChannel: ((name: string) => ChannelLike) | null = typeof BroadcastChannel === 'function' ? (name) => new BroadcastChannel(name) as unknown as ChannelLike : null,
  now: () => number = Date.now,
): EditGuard {
  const channel = createChannel ? createChannel(EDITOR_TABS_CHANNEL) : null;
  const lastAnnounced = new Map<string, number>();
  const editedAt = new Map<string, number>();
  const openEditors = new Map<string, string>();
  const mergeListeners = new Set<(noteId: string) => void>();

  if (channel) {
    channel.onmessage = (event) => {
      const data = event.data as Message | null;
      if (!data || typeof data !== 'object') return;
      if (typeof data.edited === 'string') editedAt.set(data.edited, now());
      if (typeof data.merged === 'string') for (const listener of mergeListeners) listener(data.merged);
    };
  }

  const post = (message: Message) => {
    try {
      channel?.postMessage(message);
    } catch {
      // a closed channel only means no other tab hears it
    }
  };

  return {
    announceEdit(noteId) {
      const last = lastAnnounced.get(noteId);
      if (last !== undefined && now() - last < ANNOUNCE_EVERY_MS) return;
      lastAnnounced.set(noteId, now());
      post({ edited: noteId });
    },
    editedElsewhere(noteId) {
      const at = editedAt.get(noteId);
      return at !== undefined && now() - at < EDITED_ELSEWHERE_MS;
    },
    announceMerged(noteId) {
      post({ merged: noteId });
    },
    onMergedElsewhere(listener) {
      mergeListeners.add(listener);
      return () => mergeListeners.delete(listener);
    },
    registerOpenEditor(token, noteId) {
      openEditors.set(token, noteId);
    },
    releaseOpenEditor(token) {
      openEditors.delete(token);
    },
    hasOpenEditor(noteId) {
      for (const open of openEditors.values()) if (open === noteId) return true;
      return false;
    },
    mayMergeInBackground(noteId) {
      return !this.hasOpenEditor(noteId) && !this.editedElsewhere(noteId);
    },
    close() {
      channel?.close();
    },
  };
}

let shared: EditGuard | null = null;

/** The page's one guard. */
export function editorMergeGuard(): EditGuard {
  shared ??= createEditGuard();
  return shared;
}
