// The settings window's size and docked edge, a preference of this device. The older flag
// "tessellarium.settings.wide" meant full size; it is read while no size is stored and removed on
// the first change.
import { readText, removeKey, writeText, type StorageArea } from '../../core/storage';

export const SETTINGS_SIZE_KEY = 'tessellarium.settings.size';
export const SETTINGS_WIDE_KEY = 'tessellarium.settings.wide';
export const SETTINGS_EDGE_KEY = 'tessellarium.settings.edge';

export type WindowSize = 'normal' | 'full' | 'side';
export type DockEdge = 'start' | 'end';

const SIZES: readonly WindowSize[] = ['normal', 'full', 'side'];

/** The stored size; an unreadable value counts as "normal". */
export function readWindowSize(storage?: StorageArea | null): WindowSize {
  const stored = readText(SETTINGS_SIZE_KEY, storage);
  if (stored === null) return readText(SETTINGS_WIDE_KEY, storage) === '1' ? 'full' : 'normal';
  return SIZES.includes(stored as WindowSize) ? (stored as WindowSize) : 'normal';
}

/** Chooses `size`; choosing the current one again goes back to "normal". Answers the new size. */
export function chooseWindowSize(size: WindowSize, storage?: StorageArea | null): WindowSize {
  const next = readWindowSize(storage) === size ? 'normal' : size;
  writeText(SETTINGS_SIZE_KEY, next, storage);
  removeKey(SETTINGS_WIDE_KEY, storage);
  return next;
}

export function readDockEdge(storage?: StorageArea | null): DockEdge {
  return readText(SETTINGS_EDGE_KEY, storage) === 'start' ? 'start' : 'end';
}

export function writeDockEdge(edge: DockEdge, storage?: StorageArea | null): void {
  writeText(SETTINGS_EDGE_KEY, edge, storage);
}

/** The same size and edge choice for another window, kept under `prefix` + ".size" and ".edge". */
export function dockableLayout(prefix: string) {
  const sizeKey = `${prefix}.size`;
  const edgeKey = `${prefix}.edge`;
  const readSize = (storage?: StorageArea | null): WindowSize => {
    const stored = readText(sizeKey, storage);
    return SIZES.includes(stored as WindowSize) ? (stored as WindowSize) : 'normal';
  };
  return {
    readSize,
    chooseSize(size: WindowSize, storage?: StorageArea | null): WindowSize {
      const next = readSize(storage) === size ? 'normal' : size;
      writeText(sizeKey, next, storage);
      return next;
    },
    readEdge: (storage?: StorageArea | null): DockEdge => (readText(edgeKey, storage) === 'start' ? 'start' : 'end'),
    writeEdge: (edge: DockEdge, storage?: StorageArea | null) => void writeText(edgeKey, edge, storage),
  };
}
