import type { Invoke } from './host';

export type AssocKind = 'markdown' | 'text';

export interface AssocStatus {
  platform: 'macos' | 'windows' | 'linux';
  settable: boolean;
  owner: 'ours' | 'other' | 'none' | 'unknown';
  otherName: string | null;
  finderOnly: boolean;
}

export function readAssocStatus(value: unknown): AssocStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const raw = value as Record<string, unknown>;
  const platform = raw.platform === 'macos' || raw.platform === 'windows' ? raw.platform : 'linux';
  const owner =
    raw.owner === 'ours' || raw.owner === 'other' || raw.owner === 'none' ? raw.owner : 'unknown';
  return {
    platform,
    settable: raw.settable === true,
    owner,
    otherName: typeof raw.other_name === 'string' ? raw.other_name : null,
    finderOnly: raw.finder_only === true,
  };
}

const statusCommand: Record<AssocKind, string> = {
  markdown: 'markdown_assoc_status',
  text: 'text_assoc_status',
};
const claimCommand: Record<AssocKind, string> = {
  markdown: 'markdown_assoc_claim',
  text: 'text_assoc_claim',
};

// One cache per kind: a refresh while one runs joins it; every finished refresh tells listeners.
export function createAssocStatusCache(deps: {
  invoke: Invoke | null;
  sleep?: (ms: number) => Promise<void>;
}) {
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  const kinds = new Map<
    AssocKind,
    { status: AssocStatus | null; inFlight: Promise<AssocStatus | null> | null; listeners: Set<() => void> }
  >();
  const entry = (kind: AssocKind) => {
    let found = kinds.get(kind);
    if (!found) {
      found = { status: null, inFlight: null, listeners: new Set() };
      kinds.set(kind, found);
    }
    return found;
  };
  const publish = (kind: AssocKind, status: AssocStatus | null) => {
    const found = entry(kind);
    found.status = status;
    for (const listener of [...found.listeners]) listener();
  };

  const refresh = (kind: AssocKind): Promise<AssocStatus | null> => {
    const found = entry(kind);
    if (found.inFlight) return found.inFlight;
    const invoke = deps.invoke;
    found.inFlight = (async () => {
      let status: AssocStatus | null = null;
      if (invoke) {
        try {
          status = readAssocStatus(await invoke(statusCommand[kind]));
        } catch {
          status = null;
        }
      }
      found.inFlight = null;
      publish(kind, status);
      return status;
    })();
    return found.inFlight;
  };

  return {
    status: (kind: AssocKind) => entry(kind).status,
    subscribe(kind: AssocKind, listener: () => void): () => void {
      entry(kind).listeners.add(listener);
      return () => entry(kind).listeners.delete(listener);
    },
    refresh,
    // The panel's button. Settable: claim, then on Linux the status is "ours" at once, elsewhere it
    // is polled each second (at most 60 times) until the owner changes. Otherwise the system's
    // settings page opens.
    async act(kind: AssocKind): Promise<void> {
      const invoke = deps.invoke;
      if (!invoke) throw new Error('no native shell');
      const current = entry(kind).status;
      if (!current?.settable) {
        await invoke('markdown_assoc_open_os_settings');
        return;
      }
      await invoke(claimCommand[kind]);
      if (current.platform === 'linux') {
        publish(kind, { ...current, owner: 'ours', otherName: null });
        return;
      }
      for (let poll = 0; poll < 60; poll++) {
        await sleep(1000);
        const next = await refresh(kind);
        if (next && next.owner !== current.owner) return;
      }
    },
  };
}
