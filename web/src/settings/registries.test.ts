import { describe, expect, it } from 'vitest';
import {
  DEFAULT_GRAPH_STATE,
  GRAPH_VIEW_LIMIT,
  listGraphViews,
  readPinnedTabs,
  saveGraphView,
  seedPinnedTabs,
  setDeviceLabel,
  writePinnedTabs,
} from './registries';
import { mergeRegisters, type RegisterMap } from '../itemStyles/registers';

const NOW = Date.parse('2026-06-01T00:00:00.000Z');

describe('saved graph views', () => {
  it('refuses a 31st view but lets an existing one be overwritten', () => {
    let views: RegisterMap = {};
    for (let n = 0; n < GRAPH_VIEW_LIMIT; n += 1) views = saveGraphView(views, `View ${n}`, DEFAULT_GRAPH_STATE, null, NOW).views;
    expect(listGraphViews(views)).toHaveLength(30);
    expect(saveGraphView(views, 'One more', DEFAULT_GRAPH_STATE, null, NOW).id).toBeNull();
    const first = listGraphViews(views)[0];
    expect(saveGraphView(views, 'Renamed', DEFAULT_GRAPH_STATE, first?.id ?? null, NOW).id).toBe(first?.id);
  });

  it('saves nothing for a blank name or an oversized state', () => {
    expect(saveGraphView({}, '   ', DEFAULT_GRAPH_STATE, null, NOW).id).toBeNull();
    const big = { ...DEFAULT_GRAPH_STATE, searchQuery: 'q'.repeat(200), expandedFolderIds: Array.from({ length: 50 }, (_, n) => `${n}`.padEnd(80, 'x')) };
    expect(saveGraphView({}, 'Big', big, null, NOW).id).toBeNull();
  });
});

describe('pinned tabs and device labels', () => {
  it('stores an empty list as a clear and lets any real write beat a seed', () => {
    const seeded = seedPinnedTabs({}, ['notes']);
    const written = writePinnedTabs({}, ['tasks', 'tasks', 'journal'], Date.parse('2001-01-01T00:00:00.000Z'));
    expect(readPinnedTabs(mergeRegisters(seeded, written, NOW))).toEqual(['tasks', 'journal']);
    expect(writePinnedTabs(written, [], NOW).list?.v).toBeNull();
  });

  it('stores a label equal to the default name as a clear', () => {
    const labels = setDeviceLabel({}, 'dev', '  Work laptop  ', 'Linux', NOW);
    expect(labels.dev?.v).toBe('Work laptop');
    expect(setDeviceLabel(labels, 'dev', 'Linux', 'Linux', NOW).dev?.v).toBeNull();
  });
});
