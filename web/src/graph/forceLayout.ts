// The force-directed layout of the graph window: bodies repel, links pull like springs, items of a
// folder drift together and everything is drawn toward the centre while the energy (alpha) cools.
// Placement is deterministic (FNV-1a of the ids), so the same graph opens the same way every time.

export interface LayoutNode {
  id: string;
  degree: number;
  memberCount?: number;
  folderId?: string | null;
  kind?: string;
}
export interface LayoutEdge {
  source: string;
  target: string;
  kind: 'link' | 'smart';
}
export interface SavedPosition {
  x: number;
  y: number;
  pinned: boolean;
}
export interface Body {
  id: string;
  x: number;
  y: number;
  vx: number;
  vy: number;
  pinned: boolean;
  mass: number;
  sqrtMass: number;
  degree: number;
  folder: string | null;
}
export interface ForceLayoutOptions {
  repelStrength: number;
  linkDistance: number;
  smartDistance: number;
  centerStrength: number;
  cellSize: number;
  damping: number;
  maxStep: number;
}
export interface ForceLayout {
  sync(nodes: readonly LayoutNode[], edges: readonly LayoutEdge[], saved?: ReadonlyMap<string, SavedPosition> | Readonly<Record<string, SavedPosition>>): void;
  /** One tick; false once the layout has come to rest. */
  step(): boolean;
  grab(id: string): void;
  drag(id: string, x: number, y: number): void;
  release(id: string, pin: boolean): void;
  unpin(id: string): void;
  setRepel(strength: number): void;
  relayout(): void;
  getPositions(): ReadonlyMap<string, Body>;
  exportPositions(): Record<string, SavedPosition>;
  getAlpha(): number;
}

export const DEFAULT_LAYOUT_OPTIONS: Readonly<ForceLayoutOptions> = Object.freeze({
  repelStrength: 4200,
  linkDistance: 112,
  smartDistance: 176,
  centerStrength: 0.013,
  cellSize: 180,
  damping: 0.82,
  maxStep: 48,
});

const ALL_PAIRS_LIMIT = 64;
const SOFTENING = 440;
const ALPHA_STOP = 0.005;
const ALPHA_DECAY = 0.975;
const GRABBED_ALPHA = 0.12;
const GRID_CLAMP = 1_000_000;
const ANGLE_STEPS = 3600;
const GOLDEN_ANGLE = Math.PI * (3 - Math.sqrt(5));
const ORPHAN_CENTERING = 1.45;
const FOLDER_PULL = 0.008;
const LINK_STIFFNESS = 0.14;
const SMART_STIFFNESS = 0.045;

const encoder = new TextEncoder();

/** The 32-bit FNV-1a hash of the UTF-8 text, as an unsigned number. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of encoder.encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193);
  }
  return hash >>> 0;
}

const turnOf = (text: string): number => ((fnv1a32(text) % ANGLE_STEPS) / ANGLE_STEPS) * 2 * Math.PI;

/** The i-th slot of the golden-angle spiral. */
export function spiralSlot(index: number): { x: number; y: number } {
  const angle = index * GOLDEN_ANGLE;
  const radius = 28 * Math.sqrt(index + 1);
  return { x: Math.cos(angle) * radius, y: Math.sin(angle) * radius };
}

const massOf = (node: LayoutNode): number => 1 + Math.min(3, 0.35 * Math.sqrt(node.degree + (node.memberCount ?? 0)));
const folderOf = (node: LayoutNode): string | null =>
  node.kind === 'folderHub' || node.kind === 'missing' ? null : (node.folderId ?? null);
const edgeKey = (edge: LayoutEdge): string => `${edge.kind}\u0000${edge.source}\u0000${edge.target}`;

function readSaved(saved: ForceLayoutSyncSaved): Map<string, SavedPosition> {
  if (!saved) return new Map();
  return saved instanceof Map ? saved : new Map(Object.entries(saved as Record<string, SavedPosition>));
}
type ForceLayoutSyncSaved = ReadonlyMap<string, SavedPosition> | Readonly<Record<string, SavedPosition>> | undefined;

export function createForceLayout(options: Partial<ForceLayoutOptions> = {}): ForceLayout {
  const config: ForceLayoutOptions = { ...DEFAULT_LAYOUT_OPTIONS, ...options };
  const bodies = new Map<string, Body>();
  let edges: { a: Body; b: Body; kind: 'link' | 'smart' }[] = [];
  let nodeKeys = new Set<string>();
  let edgeKeys = new Set<string>();
  let alpha = 1;
  let synced = false;
  let grabbed: string | null = null;

  function refresh(body: Body, node: LayoutNode): void {
    body.mass = massOf(node);
    body.sqrtMass = Math.sqrt(body.mass);
    body.degree = node.degree;
    body.folder = folderOf(node);
  }

  function bindEdges(input: readonly LayoutEdge[]): void {
    edges = [];
    for (const edge of input) {
      const a = bodies.get(edge.source);
      const b = bodies.get(edge.target);
      if (a && b && a !== b) edges.push({ a, b, kind: edge.kind });
    }
  }

  function sync(nodes: readonly LayoutNode[], input: readonly LayoutEdge[], savedInput?: ForceLayoutSyncSaved): void {
    const saved = readSaved(savedInput);
    const nextNodeKeys = new Set(nodes.map((node) => node.id));
    const nextEdgeKeys = new Set(input.map(edgeKey));
    const unchanged =
      synced &&
      nextNodeKeys.size === nodeKeys.size &&
      [...nextNodeKeys].every((id) => nodeKeys.has(id)) &&
      nextEdgeKeys.size === edgeKeys.size &&
      [...nextEdgeKeys].every((key) => edgeKeys.has(key));
    if (unchanged) {
      for (const node of nodes) {
        const body = bodies.get(node.id)!;
        refresh(body, node);
        const pin = saved.get(node.id);
        if (pin && pin.pinned !== body.pinned) {
          body.pinned = pin.pinned;
          if (!pin.pinned) alpha = Math.max(alpha, 0.25);
        }
      }
      bindEdges(input);
      return;
    }
    for (const id of [...bodies.keys()]) if (!nextNodeKeys.has(id)) bodies.delete(id);
    if (grabbed !== null && !bodies.has(grabbed)) grabbed = null;
    const neighbours = new Map<string, string[]>();
    for (const edge of input) {
      neighbours.set(edge.source, [...(neighbours.get(edge.source) ?? []), edge.target]);
      neighbours.set(edge.target, [...(neighbours.get(edge.target) ?? []), edge.source]);
    }
    let added = 0;
    let restored = 0;
    for (const node of nodes) {
      const existing = bodies.get(node.id);
      if (existing) {
        refresh(existing, node);
        continue;
      }
      added += 1;
      const body: Body = { id: node.id, x: 0, y: 0, vx: 0, vy: 0, pinned: false, mass: 1, sqrtMass: 1, degree: 0, folder: null };
      refresh(body, node);
      const place = saved.get(node.id);
      if (place && Number.isFinite(place.x) && Number.isFinite(place.y)) {
        body.x = place.x;
        body.y = place.y;
        body.pinned = place.pinned;
        restored += 1;
      } else {
        const placed = (neighbours.get(node.id) ?? []).map((id) => bodies.get(id)).filter((other): other is Body => other !== undefined);
        if (placed.length > 0) {
          const cx = placed.reduce((sum, other) => sum + other.x, 0) / placed.length;
          const cy = placed.reduce((sum, other) => sum + other.y, 0) / placed.length;
          const angle = turnOf(node.id);
          const distance = 24 + (20 * (fnv1a32(`${node.id}:r`) % 100)) / 100;
          body.x = cx + Math.cos(angle) * distance;
          body.y = cy + Math.sin(angle) * distance;
        } else {
          const slot = spiralSlot(bodies.size);
          body.x = slot.x;
          body.y = slot.y;
        }
      }
      bodies.set(node.id, body);
    }
    if (!synced) alpha = nodes.length > 0 && restored * 2 >= nodes.length ? 0.08 : 1;
    else alpha = Math.max(alpha, restored < added ? 0.35 : 0.08);
    synced = true;
    nodeKeys = nextNodeKeys;
    edgeKeys = nextEdgeKeys;
    bindEdges(input);
  }

  function repelPair(a: Body, b: Body, strength: number): void {
    let dx = b.x - a.x;
    let dy = b.y - a.y;
    let d2 = dx * dx + dy * dy;
    if (d2 < 1) {
      const [first, second] = a.id < b.id ? [a, b] : [b, a];
      const angle = turnOf(`${first.id}|${second.id}`);
      // The direction points from the smaller id to the larger; flip it when a is the larger.
      const sign = first === a ? 1 : -1;
      dx = Math.cos(angle) * sign;
      dy = Math.sin(angle) * sign;
      d2 = 1;
    }
    const distance = Math.sqrt(d2);
    const force = (strength * a.sqrtMass * b.sqrtMass) / (d2 + SOFTENING) / distance;
    a.vx -= dx * force;
    a.vy -= dy * force;
    b.vx += dx * force;
    b.vy += dy * force;
  }

  function repelGrid(list: Body[], strength: number): void {
    const size = Math.max(config.cellSize, Math.min(420, 12 * Math.sqrt(list.length)));
    const clamp = (value: number): number => Math.max(-GRID_CLAMP, Math.min(GRID_CLAMP, value));
    type Cell = { cx: number; cy: number; members: Body[]; weight: number; mx: number; my: number; fx: number; fy: number };
    const cells = new Map<string, Cell>();
    for (const body of list) {
      const cx = Math.floor(clamp(body.x) / size);
      const cy = Math.floor(clamp(body.y) / size);
      const key = `${cx},${cy}`;
      let cell = cells.get(key);
      if (!cell) {
        cell = { cx, cy, members: [], weight: 0, mx: 0, my: 0, fx: 0, fy: 0 };
        cells.set(key, cell);
      }
      cell.members.push(body);
      cell.weight += body.sqrtMass;
      cell.mx += body.x * body.sqrtMass;
      cell.my += body.y * body.sqrtMass;
    }
    const all = [...cells.values()];
    for (const cell of all) {
      cell.mx /= cell.weight;
      cell.my /= cell.weight;
    }
    for (const cell of all) {
      const members = cell.members;
      for (let i = 0; i < members.length; i += 1) for (let j = i + 1; j < members.length; j += 1) repelPair(members[i]!, members[j]!, strength);
      for (const [ox, oy] of [
        [1, 0],
        [-1, 1],
        [0, 1],
        [1, 1],
      ] as const) {
        const other = cells.get(`${cell.cx + ox},${cell.cy + oy}`);
        if (!other) continue;
        for (const a of members) for (const b of other.members) repelPair(a, b, strength);
      }
    }
    for (let i = 0; i < all.length; i += 1) {
      const a = all[i]!;
      for (let j = i + 1; j < all.length; j += 1) {
        const b = all[j]!;
        if (Math.abs(a.cx - b.cx) <= 1 && Math.abs(a.cy - b.cy) <= 1) continue;
        const dx = b.mx - a.mx;
        const dy = b.my - a.my;
        const d2 = Math.max(1, dx * dx + dy * dy);
        const unit = strength / (d2 + SOFTENING) / Math.sqrt(d2);
        a.fx -= dx * unit * b.weight;
        a.fy -= dy * unit * b.weight;
        b.fx += dx * unit * a.weight;
        b.fy += dy * unit * a.weight;
      }
    }
    for (const cell of all) {
      for (const body of cell.members) {
        body.vx += cell.fx * body.sqrtMass;
        body.vy += cell.fy * body.sqrtMass;
      }
    }
  }

  function springs(): void {
    for (const { a, b, kind } of edges) {
      const rest = (kind === 'link' ? config.linkDistance : config.smartDistance) + Math.min(72, 10 * Math.sqrt(a.degree + b.degree));
      const stiffness = ((kind === 'link' ? LINK_STIFFNESS : SMART_STIFFNESS) / Math.sqrt(Math.max(1, Math.min(a.degree, b.degree)))) * alpha;
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      const length = Math.sqrt(dx * dx + dy * dy);
      if (length === 0) continue;
      const force = ((length - rest) * stiffness) / length;
      a.vx += dx * force;
      a.vy += dy * force;
      b.vx -= dx * force;
      b.vy -= dy * force;
    }
  }

  function cohesion(): void {
    const folders = new Map<string, Body[]>();
    for (const body of bodies.values()) {
      if (body.folder === null) continue;
      const list = folders.get(body.folder);
      if (list) list.push(body);
      else folders.set(body.folder, [body]);
    }
    for (const members of folders.values()) {
      if (members.length < 2) continue;
      const cx = members.reduce((sum, body) => sum + body.x, 0) / members.length;
      const cy = members.reduce((sum, body) => sum + body.y, 0) / members.length;
      for (const body of members) {
        if (body.pinned || body.id === grabbed) continue;
        body.x += (cx - body.x) * FOLDER_PULL * alpha;
        body.y += (cy - body.y) * FOLDER_PULL * alpha;
      }
    }
  }

  function integrate(): void {
    for (const body of bodies.values()) {
      if (body.pinned || body.id === grabbed) {
        body.vx = 0;
        body.vy = 0;
        continue;
      }
      const c = config.centerStrength * alpha * (body.degree === 0 ? ORPHAN_CENTERING : 1);
      body.vx = (body.vx - body.x * c) * config.damping;
      body.vy = (body.vy - body.y * c) * config.damping;
      const speed = Math.hypot(body.vx, body.vy);
      if (speed > config.maxStep) {
        body.vx = (body.vx / speed) * config.maxStep;
        body.vy = (body.vy / speed) * config.maxStep;
      }
      body.x += body.vx;
      body.y += body.vy;
    }
  }

  function step(): boolean {
    if (bodies.size === 0 || (alpha < ALPHA_STOP && grabbed === null)) {
      alpha = 0;
      return false;
    }
    const strength = config.repelStrength * alpha;
    const list = [...bodies.values()];
    if (list.length <= ALL_PAIRS_LIMIT) {
      for (let i = 0; i < list.length; i += 1) for (let j = i + 1; j < list.length; j += 1) repelPair(list[i]!, list[j]!, strength);
    } else {
      repelGrid(list, strength);
    }
    springs();
    cohesion();
    integrate();
    alpha *= ALPHA_DECAY;
    if (grabbed !== null) alpha = Math.max(alpha, GRABBED_ALPHA);
    if (alpha < ALPHA_STOP && grabbed === null) {
      alpha = 0;
      return false;
    }
    return true;
  }

  return {
    sync,
    step,
    grab(id) {
      if (!bodies.has(id)) return;
      grabbed = id;
      alpha = Math.max(alpha, 0.25);
    },
    drag(id, x, y) {
      const body = bodies.get(id);
      if (!body || !Number.isFinite(x) || !Number.isFinite(y)) return;
      body.x = x;
      body.y = y;
      body.vx = 0;
      body.vy = 0;
      alpha = Math.max(alpha, 0.18);
    },
    release(id, pin) {
      const body = bodies.get(id);
      if (grabbed === id) grabbed = null;
      if (body && pin) body.pinned = true;
    },
    unpin(id) {
      const body = bodies.get(id);
      if (!body) return;
      body.pinned = false;
      alpha = Math.max(alpha, 0.25);
    },
    setRepel(strength) {
      if (!Number.isFinite(strength)) return;
      config.repelStrength = strength;
      alpha = Math.max(alpha, 0.35);
    },
    relayout() {
      let index = 0;
      for (const body of bodies.values()) {
        const slot = spiralSlot(index);
        index += 1;
        Object.assign(body, { x: slot.x, y: slot.y, vx: 0, vy: 0, pinned: false });
      }
      alpha = 1;
    },
    getPositions: () => bodies,
    exportPositions() {
      const out: Record<string, SavedPosition> = {};
      for (const body of bodies.values()) out[body.id] = { x: Math.round(body.x), y: Math.round(body.y), pinned: body.pinned };
      return out;
    },
    getAlpha: () => alpha,
  };
}
