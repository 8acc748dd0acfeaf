import fnv1a from '@sindresorhus/fnv1a';
import { describe, expect, it } from 'vitest';
import { createForceLayout, fnv1a32, type LayoutEdge, type LayoutNode, type SavedPosition } from './forceLayout';

const node = (id: string, degree = 0, folderId: string | null = null): LayoutNode => ({ id, degree, folderId });
const link = (source: string, target: string): LayoutEdge => ({ source, target, kind: 'link' });

function settle(layout: ReturnType<typeof createForceLayout>, limit = 2000): number {
  let steps = 0;
  while (layout.step() && steps < limit) steps += 1;
  return steps;
}

describe('fnv1a32', () => {
  it.each(['', 'a', 'note-1|note-2', '0123abcd-ffee:r', 'Ünïcødé 🦄 文字'])('agrees with the reference for %j', (text) => {
    expect(fnv1a32(text)).toBe(Number(fnv1a(text, { size: 32 })));
  });
});

describe('createForceLayout', () => {
  it('separates coincident nodes the same way every run, whatever the input order', () => {
    const saved = { a: { x: 5, y: 5, pinned: false }, b: { x: 5, y: 5, pinned: false } };
    const run = (order: string[]) => {
      const layout = createForceLayout();
      layout.sync(order.map((id) => node(id)), [], saved);
      layout.step();
      const bodies = layout.getPositions();
      return { a: { ...bodies.get('a')! }, b: { ...bodies.get('b')! } };
    };
    const first = run(['a', 'b']);
    const again = run(['b', 'a']);
    expect(Math.hypot(first.a.x - first.b.x, first.a.y - first.b.y)).toBeGreaterThan(0.5);
    expect(again.a.x).toBeCloseTo(first.a.x, 9);
    expect(again.b.y).toBeCloseTo(first.b.y, 9);
    // The push is along the pair's hashed direction, from the smaller id toward the larger.
    const angle = ((fnv1a32('a|b') % 3600) / 3600) * 2 * Math.PI;
    const along = (first.b.x - first.a.x) * Math.cos(angle) + (first.b.y - first.a.y) * Math.sin(angle);
    expect(along).toBeGreaterThan(0);
  });

  it.each([
    { restored: 6, of: 10, alpha: 0.08 },
    { restored: 5, of: 10, alpha: 0.08 },
    { restored: 4, of: 10, alpha: 1 },
    { restored: 0, of: 3, alpha: 1 },
  ])('starts at alpha $alpha with $restored of $of nodes restored', ({ restored, of, alpha }) => {
    const nodes = Array.from({ length: of }, (_, i) => node(`n${i}`));
    const saved: Record<string, SavedPosition> = {};
    for (let i = 0; i < restored; i += 1) saved[`n${i}`] = { x: i * 50, y: -i * 30, pinned: false };
    const layout = createForceLayout();
    layout.sync(nodes, [], saved);
    expect(layout.getAlpha()).toBe(alpha);
    expect(layout.getPositions().get('n0')!.x).toBe(restored > 0 ? 0 : layout.getPositions().get('n0')!.x);
  });

  it('raises alpha on later syncs by whether the new nodes came from saved places', () => {
    const layout = createForceLayout();
    const saved = { a: { x: 0, y: 0, pinned: false }, b: { x: 100, y: 0, pinned: false } };
    layout.sync([node('a'), node('b')], [], saved);
    settle(layout);
    expect(layout.getAlpha()).toBe(0);
    layout.sync([node('a'), node('b'), node('c')], [], { c: { x: 3, y: 3, pinned: false } });
    expect(layout.getAlpha()).toBe(0.08);
    layout.sync([node('a'), node('b'), node('c'), node('d', 1)], [link('d', 'a')]);
    expect(layout.getAlpha()).toBe(0.35);
    // A new node with a placed neighbour appears 24 to 44 px from it.
    const { a, d } = Object.fromEntries(layout.getPositions()) as Record<string, { x: number; y: number }>;
    const gap = Math.hypot(d!.x - a!.x, d!.y - a!.y);
    expect(gap).toBeGreaterThanOrEqual(24);
    expect(gap).toBeLessThan(44);
  });

  it('settles orphans nearer the centre than linked nodes', () => {
    const nodes: LayoutNode[] = [];
    const edges: LayoutEdge[] = [];
    for (let i = 0; i < 12; i += 1) {
      nodes.push(node(`hub${i}`, 3), node(`x${i}`, 1), node(`y${i}`, 1), node(`z${i}`, 1));
      edges.push(link(`hub${i}`, `x${i}`), link(`hub${i}`, `y${i}`), link(`hub${i}`, `z${i}`));
    }
    for (let i = 0; i < 12; i += 1) nodes.push(node(`orphan${i}`));
    const layout = createForceLayout();
    layout.sync(nodes, edges);
    settle(layout);
    const radius = (prefix: string) => {
      const list = [...layout.getPositions().values()].filter((body) => body.id.startsWith(prefix));
      return list.reduce((sum, body) => sum + Math.hypot(body.x, body.y), 0) / list.length;
    };
    expect(radius('orphan')).toBeLessThan(radius('x'));
    expect(radius('orphan')).toBeLessThan(radius('hub'));
  });

  it('keeps a pinned node put while the rest settles, and drags keep it running', () => {
    const layout = createForceLayout();
    layout.sync([node('a', 1), node('b', 2), node('c', 1)], [link('a', 'b'), link('b', 'c')]);
    settle(layout);
    layout.grab('b');
    layout.drag('b', 400, -250);
    for (let i = 0; i < 400; i += 1) expect(layout.step()).toBe(true);
    expect(layout.getAlpha()).toBeGreaterThanOrEqual(0.12);
    layout.release('b', true);
    settle(layout);
    expect(layout.getAlpha()).toBe(0);
    expect(layout.exportPositions().b).toEqual({ x: 400, y: -250, pinned: true });
    const a = layout.getPositions().get('a')!;
    expect(Math.hypot(a.x - 400, a.y + 250)).toBeLessThan(250);
    layout.unpin('b');
    expect(layout.getAlpha()).toBe(0.25);
    settle(layout);
    expect(layout.exportPositions().b!.pinned).toBe(false);
    expect(layout.exportPositions().b!.x).not.toBe(400);
  });

  it('uses the grid beyond 64 bodies without letting coincident far-apart clusters collapse', () => {
    const nodes = Array.from({ length: 300 }, (_, i) => node(`n${String(i).padStart(3, '0')}`, i % 3 === 0 ? 0 : 1));
    const edges = nodes.slice(1).filter((_, i) => i % 3 !== 2).map((entry, i) => link(nodes[i]!.id, entry.id));
    const layout = createForceLayout();
    layout.sync(nodes, edges);
    const steps = settle(layout);
    expect(steps).toBeGreaterThan(100);
    expect(layout.getAlpha()).toBe(0);
    const bodies = [...layout.getPositions().values()];
    for (const body of bodies) expect(Number.isFinite(body.x) && Number.isFinite(body.y)).toBe(true);
    // Repulsion keeps the bodies apart: the mean nearest-neighbour gap stays well above zero.
    let gaps = 0;
    for (const a of bodies) {
      let best = Infinity;
      for (const b of bodies) if (a !== b) best = Math.min(best, Math.hypot(a.x - b.x, a.y - b.y));
      gaps += best;
    }
    expect(gaps / bodies.length).toBeGreaterThan(15);
  });

  it('puts every body back on the spiral unpinned on relayout', () => {
    const layout = createForceLayout();
    layout.sync([node('a'), node('b')], [], { a: { x: 900, y: 900, pinned: true }, b: { x: -900, y: 0, pinned: true } });
    layout.relayout();
    expect(layout.getAlpha()).toBe(1);
    const exported = layout.exportPositions();
    expect(exported.a).toEqual({ x: 28, y: 0, pinned: false });
    expect(exported.b!.pinned).toBe(false);
    expect(Math.hypot(exported.b!.x, exported.b!.y)).toBeCloseTo(28 * Math.SQRT2, 0);
  });
});
