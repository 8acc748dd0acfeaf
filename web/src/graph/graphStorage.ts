// The graph window's device choices in local storage: saved positions, lens, the layout lock, the
// active saved view and the places panel. Every key gets ".demo" in demo mode; anything that
// cannot be read is the default, and storage failures are ignored.
import { readText, removeKey, writeText, type StorageArea } from '../core/storage';
import type { RegisterMap } from '../itemStyles/registers';
import { liveCount, writeRegister } from '../itemStyles/registers';
import { parseGraphView, type GraphState } from '../settings/registries';
import type { SavedPosition } from './forceLayout';
import { parseSavedGraphLayout, serializeGraphLayout, type SavedLayout } from './graphModel';

export type GraphLens = 'graph' | 'places' | 'inbox';
export const GRAPH_VIEWS_MAX = 30;

export function graphKeys(demo: boolean) {
  const key = (name: string) => `tessellarium.graph.${name}${demo ? '.demo' : ''}`;
  return { layout: key('layout'), lens: key('lens'), locked: key('locked'), activeView: key('activeView'), placesPanel: key('placesPanel') };
}
export type GraphKeys = ReturnType<typeof graphKeys>;

export function createGraphStorage(keys: GraphKeys, storage?: StorageArea | null) {
  const read = (key: string) => (storage === undefined ? readText(key) : readText(key, storage));
  const write = (key: string, value: string) => void (storage === undefined ? writeText(key, value) : writeText(key, value, storage));
  return {
    readSavedGraphLayout: (): SavedLayout => parseSavedGraphLayout(read(keys.layout)),
    writeSavedGraphLayout: (positions: ReadonlyMap<string, SavedPosition> | Readonly<Record<string, SavedPosition>>) => write(keys.layout, serializeGraphLayout(positions)),
    clearSavedGraphLayout: () => (storage === undefined ? removeKey(keys.layout) : removeKey(keys.layout, storage)),
    readLens: (): GraphLens => {
      const value = read(keys.lens);
      return value === 'places' || value === 'inbox' ? value : 'graph';
    },
    writeLens: (lens: GraphLens) => write(keys.lens, lens),
    readLocked: (): boolean => read(keys.locked) === '1',
    writeLocked: (locked: boolean) => write(keys.locked, locked ? '1' : '0'),
    readActiveView: (): string | null => {
      const value = read(keys.activeView);
      return value !== null && /^[a-z0-9]{12}$/.test(value) ? value : null;
    },
    writeActiveView: (id: string | null) => (id === null ? (storage === undefined ? removeKey(keys.activeView) : removeKey(keys.activeView, storage)) : write(keys.activeView, id)),
    readPlacesPanel: (): boolean => read(keys.placesPanel) !== '0',
    writePlacesPanel: (shown: boolean) => write(keys.placesPanel, shown ? '1' : '0'),
  };
}
export type GraphStorage = ReturnType<typeof createGraphStorage>;

export interface SavedGraphView {
  id: string;
  name: string;
  state: GraphState;
}

/** The saved views that can be read, by name; an unreadable one is left out. */
export function listGraphViews(map: RegisterMap): SavedGraphView[] {
  const views: SavedGraphView[] = [];
  for (const [id, register] of Object.entries(map)) {
    if (register.v === null) continue;
    const view = parseGraphView(register.v);
    if (view) views.push({ id, ...view });
  }
  return views.sort((a, b) => a.name.localeCompare(b.name));
}

const newViewId = (): string => {
  const letters = 'abcdefghijklmnopqrstuvwxyz0123456789';
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return [...bytes].map((byte) => letters[byte % letters.length]).join('');
};

/** Saves a view under a new id; null when the name is not 1 to 60 characters or 30 views exist. */
export function saveGraphView(map: RegisterMap, name: string, state: GraphState, now: number = Date.now()): { map: RegisterMap; id: string } | null {
  const trimmed = name.trim();
  if (trimmed.length < 1 || trimmed.length > 60 || liveCount(map) >= GRAPH_VIEWS_MAX) return null;
  const id = newViewId();
  return { map: writeRegister(map, id, JSON.stringify({ name: trimmed, state }), now), id };
}

export const deleteGraphView = (map: RegisterMap, id: string, now: number = Date.now()): RegisterMap => writeRegister(map, id, null, now);
