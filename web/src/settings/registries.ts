// The per-account registries of the settings record: each is a register map with its own key rule,
// value bound and cap on live entries.

import { isKnownItemType } from '../notes/noteRecord';
import { isRecord, nextStamp, normalizeRegisters, writeRegister, type RegisterMap } from '../itemStyles/registers';
import { randomBytes } from '../crypto/random';

const REGISTRY_ID = /^[a-z0-9]{12}$/;
const HEX32 = /^[0-9a-fA-F]{32}$/;
const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const ICON_URL = /^data:image\/(?:webp|png|jpeg);base64,([A-Za-z0-9+/]*={0,2})$/;

export const GRAPH_VIEW_MAX_JSON = 2400;
export const GRAPH_VIEW_LIMIT = 30;
export const PINNED_SEED_STAMP = '1970-01-01T00:00:01.000Z';
export const DEVICE_LABEL_MAX = 40;

/** Keeps only the newest `limit` live registers; clears always stay so that they travel. */
function capLive(map: RegisterMap, limit: number): RegisterMap {
  const live = Object.entries(map).filter(([, register]) => register.v !== null);
  if (live.length <= limit) return map;
  live.sort(([, a], [, b]) => Date.parse(b.at) - Date.parse(a.at));
  const out = { ...map };
  for (const [key] of live.slice(limit)) delete out[key];
  return out;
}

function filterValues(map: RegisterMap, accept: (value: string) => boolean): RegisterMap {
  const out: RegisterMap = {};
  for (const [key, register] of Object.entries(map)) if (register.v === null || accept(register.v)) out[key] = register;
  return out;
}

export function isIconDataUrl(value: string): boolean {
  if (value.length > 7000) return false;
  const match = ICON_URL.exec(value);
  if (!match) return false;
  const body = match[1] ?? '';
  if (body.length % 4 !== 0) return false;
  const padding = body.endsWith('==') ? 2 : body.endsWith('=') ? 1 : 0;
  const size = (body.length / 4) * 3 - padding;
  return size >= 1 && size <= 5120;
}

function pinnedListValid(value: string): boolean {
  if (value.length > 4096) return false;
  const list = parseJson(value);
  return (
    Array.isArray(list) &&
    list.length >= 1 &&
    list.length <= 50 &&
    list.every((entry) => typeof entry === 'string' && entry.length >= 1 && entry.length <= 64) &&
    new Set(list).size === list.length
  );
}

function parseJson(value: string): unknown {
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return undefined;
  }
}

/** Each registry field of the record with the rule its registers are read back under. */
export const REGISTRY_RULES: Record<string, (value: unknown, now: number) => RegisterMap> = {
  deviceLabels: (value, now) => normalizeRegisters(value, (key) => /^[A-Za-z0-9_-]{1,128}$/.test(key), DEVICE_LABEL_MAX, now),
  extensionKeys: (value, now) =>
    normalizeRegisters(
      value,
      (key) => key === 'c:inbox' || ((key.startsWith('p:') || key.startsWith('s:')) && HEX32.test(key.slice(2))) || (key.startsWith('k:') && UUID.test(key.slice(2))),
      256,
      now,
    ),
  customThemes: (value, now) => capLive(normalizeRegisters(value, (key) => REGISTRY_ID.test(key), 512, now), 50),
  customIcons: (value, now) => capLive(filterValues(normalizeRegisters(value, (key) => REGISTRY_ID.test(key), 7000, now), isIconDataUrl), 48),
  themeIcons: (value, now) => capLive(filterValues(normalizeRegisters(value, (key) => REGISTRY_ID.test(key), 7000, now), isIconDataUrl), 48),
  graphViews: (value, now) =>
    filterValues(normalizeRegisters(value, (key) => REGISTRY_ID.test(key), GRAPH_VIEW_MAX_JSON, now), (json) => parseGraphView(json) !== null),
  calendarFeeds: (value, now) => capLive(normalizeRegisters(value, (key) => REGISTRY_ID.test(key), 2048, now), 20),
  formatBar: (value, now) => normalizeRegisters(value, (key) => key === 'layout' || key === 'drawing', 4096, now),
  dashboard: (value, now) => normalizeRegisters(value, (key) => key === 'layout' || key === 'personal' || key === 'work', 16_384, now),
  pinnedTabs: (value, now) => filterValues(normalizeRegisters(value, (key) => key === 'list', 4096, now), pinnedListValid),
  defaultTemplates: (value, now) => normalizeRegisters(value, isKnownItemType, 64, now),
};

// Saved graph views.

export type GraphColorBy = 'looks' | 'kind' | 'hubs';
export interface GraphState {
  searchQuery: string;
  colorBy: GraphColorBy;
  showNotes: boolean;
  showJournals: boolean;
  showCheckIns: boolean;
  showMissing: boolean;
  showOrphans: boolean;
  showSuggested: boolean;
  showArrows: boolean;
  showAllLabels: boolean;
  collapseFolders: boolean;
  expandedFolderIds: string[];
  focusNodeId: string | null;
  focusDepth: 1 | 2;
  repelStrength: number;
}
export interface GraphView {
  id: string;
  name: string;
  state: GraphState;
}

export const DEFAULT_GRAPH_STATE: Readonly<GraphState> = Object.freeze({
  searchQuery: '',
  colorBy: 'looks',
  showNotes: true,
  showJournals: true,
  showCheckIns: false,
  showMissing: true,
  showOrphans: true,
  showSuggested: true,
  showArrows: true,
  showAllLabels: false,
  collapseFolders: false,
  expandedFolderIds: [],
  focusNodeId: null,
  focusDepth: 2,
  repelStrength: 100,
});

const GRAPH_FLAGS = ['showNotes', 'showJournals', 'showCheckIns', 'showMissing', 'showOrphans', 'showSuggested', 'showArrows', 'showAllLabels', 'collapseFolders'] as const;

export function normalizeGraphState(value: unknown): GraphState {
  const input = isRecord(value) ? value : {};
  const state: GraphState = { ...DEFAULT_GRAPH_STATE, expandedFolderIds: [] };
  if (typeof input.searchQuery === 'string') state.searchQuery = input.searchQuery.slice(0, 200);
  if (input.colorBy === 'looks' || input.colorBy === 'kind' || input.colorBy === 'hubs') state.colorBy = input.colorBy;
  for (const flag of GRAPH_FLAGS) if (typeof input[flag] === 'boolean') state[flag] = input[flag];
  if (Array.isArray(input.expandedFolderIds)) {
    const ids = input.expandedFolderIds
      .filter((id): id is string => typeof id === 'string')
      .map((id) => id.trim())
      .filter((id) => id.length > 0 && id.length <= 80);
    state.expandedFolderIds = [...new Set(ids)].slice(0, 50).sort();
  }
  if (typeof input.focusNodeId === 'string' && input.focusNodeId.length >= 1 && input.focusNodeId.length <= 80) state.focusNodeId = input.focusNodeId;
  if (input.focusDepth === 1 || input.focusDepth === 2) state.focusDepth = input.focusDepth;
  if (typeof input.repelStrength === 'number' && Number.isFinite(input.repelStrength)) {
    state.repelStrength = Math.min(180, Math.max(40, Math.round(input.repelStrength)));
  }
  return state;
}

export function parseGraphView(json: string): { name: string; state: GraphState } | null {
  const value = parseJson(json);
  if (!isRecord(value) || typeof value.name !== 'string') return null;
  const name = value.name.trim();
  if (name.length < 1 || name.length > 60) return null;
  return { name, state: normalizeGraphState(value.state) };
}

export function newGraphViewId(): string {
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
  // 252 is the largest multiple of 36 below 256, so every character is equally likely.
  let id = '';
  while (id.length < 12) {
    for (const byte of randomBytes(16)) if (byte < 252 && id.length < 12) id += alphabet[byte % 36];
  }
  return id;
}

export function listGraphViews(views: RegisterMap): GraphView[] {
  const list: GraphView[] = [];
  for (const [id, register] of Object.entries(views)) {
    if (register.v === null) continue;
    const parsed = parseGraphView(register.v);
    if (parsed) list.push({ id, ...parsed });
  }
  return list.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function canAddGraphView(views: RegisterMap): boolean {
  return listGraphViews(views).length < GRAPH_VIEW_LIMIT;
}

export function saveGraphView(
  views: RegisterMap,
  name: string,
  state: GraphState,
  id: string | null = null,
  now: number = Date.now(),
): { views: RegisterMap; id: string | null } {
  const trimmed = name.trim();
  if (!trimmed || trimmed.length > 60) return { views, id: null };
  const json = JSON.stringify({ name: trimmed, state: normalizeGraphState(state) });
  if (json.length > GRAPH_VIEW_MAX_JSON) return { views, id: null };
  const existing = id !== null && Object.hasOwn(views, id) && views[id]?.v !== null;
  if (!existing && !canAddGraphView(views)) return { views, id: null };
  const key = id ?? newGraphViewId();
  return { views: writeRegister(views, key, json, now), id: key };
}

export function deleteGraphView(views: RegisterMap, id: string, now: number = Date.now()): RegisterMap {
  return Object.hasOwn(views, id) ? writeRegister(views, id, null, now) : views;
}

export function sameGraphState(a: GraphState, b: GraphState): boolean {
  return JSON.stringify(normalizeGraphState(a)) === JSON.stringify(normalizeGraphState(b));
}

// Pinned tabs.

export function readPinnedTabs(map: RegisterMap): string[] {
  const value = Object.hasOwn(map, 'list') ? map.list?.v : null;
  if (!value || !pinnedListValid(value)) return [];
  return parseJson(value) as string[];
}

export function hasPinnedTabs(map: RegisterMap): boolean {
  return Object.hasOwn(map, 'list');
}

function pinnedValue(tabs: readonly string[]): string | null {
  const clean = [...new Set(tabs.filter((tab) => tab.length >= 1 && tab.length <= 64))].slice(0, 50);
  if (clean.length === 0) return null;
  const json = JSON.stringify(clean);
  return json.length <= 4096 ? json : null;
}

export function writePinnedTabs(map: RegisterMap, tabs: readonly string[], now: number = Date.now()): RegisterMap {
  return writeRegister(map, 'list', pinnedValue(tabs), now);
}

/** A device that never wrote the list seeds it from its old local list, losing to any real write. */
export function seedPinnedTabs(map: RegisterMap, tabs: readonly string[]): RegisterMap {
  if (hasPinnedTabs(map)) return map;
  const value = pinnedValue(tabs);
  return value === null ? map : { ...map, list: { v: value, at: PINNED_SEED_STAMP } };
}

// Device labels.

export function deviceLabel(labels: RegisterMap, deviceId: string): string | null {
  return Object.hasOwn(labels, deviceId) ? (labels[deviceId]?.v ?? null) : null;
}

export function setDeviceLabel(labels: RegisterMap, deviceId: string, label: string, defaultName: string, now: number = Date.now()): RegisterMap {
  const clean = label.trim().slice(0, DEVICE_LABEL_MAX);
  const value = clean === '' || clean === defaultName ? null : clean;
  if (!Object.hasOwn(labels, deviceId) && value === null) return labels;
  return writeRegister(labels, deviceId, value, now);
}

export { nextStamp };
