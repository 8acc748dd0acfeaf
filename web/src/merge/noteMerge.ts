// The field-wise three-way merge of an item against the last version this device and the server
// shared: the compact merge base kept in `syncBase`, its fingerprints, and every tie-break rule.
// Pure functions only; the sync engine reads and writes the rows around them.

import { cyrb53 } from '../core/hash';
import type { NoteRecord, Trackers } from '../notes/noteRecord';
import { HEALTH_SYNCED_METRICS } from '../trackers/normalizeTrackers';

export type MergeFields = {
  title: string;
  body: string;
  tags: string[];
  trashed: boolean;
  starred: boolean;
  locked: boolean;
  pinProtected: boolean;
  type: string;
  folderId: string | null;
  trackers?: Trackers;
  archived: boolean;
};

export type MergeSide = { fields: MergeFields; updatedAt: string; editedAt?: string };

export type MergeBase = {
  v: 1;
  n: string;
  f: Record<string, string>;
  t: string[];
  d?: string;
  r?: string;
  k?: Record<string, string>;
  a?: string;
  b?: string;
};

export const FIELD_NAMES = ['title', 'body', 'tags', 'trashed', 'starred', 'locked', 'pinProtected', 'type', 'folderId', 'trackers', 'archived'] as const;
type FieldName = (typeof FIELD_NAMES)[number];

/** The longest body a merge base keeps as text for the line-wise merge. */
export const MERGE_BASE_BODY_LIMIT = 256_000;

const DATE_PAIR = ['journalDate', 'backfilled'] as const;
const HEALTH_METRICS = new Set<string>(HEALTH_SYNCED_METRICS);
const BY_ID: Record<string, string> = { medications: 'medicationId', customTrackers: 'trackerId' };
const VAULT_KEYS = new Set(['login', 'card', 'ssh', 'identity', 'wifi', 'persona']);
const STRUCTURED = new Set(['medications', 'customTrackers', 'emotions', 'habits', 'sleep', ...VAULT_KEYS]);
const NOT_CONTENT = new Set(['journalDate', 'backfilled', 'healthSync', 'font']);

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

// ---------------------------------------------------------------------------------------------
// Fingerprints and times.

/** JSON with object keys sorted by code unit and undefined-valued keys left out; undefined itself is "null". */
export function canonicalJson(value: unknown): string {
  if (value === undefined) return 'null';
  if (Array.isArray(value)) return `[${value.map((entry) => canonicalJson(entry)).join(',')}]`;
  if (isRecord(value)) {
    const keys = Object.keys(value).filter((key) => value[key] !== undefined).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

/** A short text standing for a value: texts hashed as they are, anything else by its canonical JSON. */
export function fingerprint(value: unknown): string {
  return typeof value === 'string' ? cyrb53(value, 1).toString(36) : cyrb53(canonicalJson(value), 2).toString(36);
}

const parseTime = (text: unknown): number => (typeof text === 'string' ? Date.parse(text) : Number.NaN);

/** Above 0 when a is later; an unparsable side counts as earlier, two unparsable texts compare as text. */
export function compareTimes(a: string | undefined, b: string | undefined): number {
  const left = parseTime(a);
  const right = parseTime(b);
  const leftOk = Number.isFinite(left);
  const rightOk = Number.isFinite(right);
  if (leftOk && rightOk) return left === right ? 0 : left > right ? 1 : -1;
  if (leftOk) return 1;
  if (rightOk) return -1;
  const x = a ?? '';
  const y = b ?? '';
  return x === y ? 0 : x > y ? 1 : -1;
}

/** The later of two times (the first on a tie). */
export function laterTime(a: string | undefined, b: string | undefined): string | undefined {
  return compareTimes(b, a) > 0 ? b : a;
}

/** Whether two times name different instants; texts that do not parse differ when they differ as text. */
export function timesDiffer(a: string | undefined, b: string | undefined): boolean {
  const left = parseTime(a);
  const right = parseTime(b);
  if (Number.isFinite(left) && Number.isFinite(right)) return left !== right;
  return (a ?? '') !== (b ?? '');
}

/** The time in ISO form, or null when the text is not a time. */
export function toIsoTime(text: string | undefined | null): string | null {
  const time = parseTime(text);
  return Number.isFinite(time) ? new Date(time).toISOString() : null;
}

/** Strictly later and both parsable: ties and doubt go to the server. */
function isLocalNewer(local: MergeSide, server: MergeSide): boolean {
  const left = parseTime(local.updatedAt);
  const right = parseTime(server.updatedAt);
  return Number.isFinite(left) && Number.isFinite(right) && left > right;
}

// ---------------------------------------------------------------------------------------------
// Records and bases.

const flag = (value: unknown): boolean => value === 1 || value === true;

/** The merged part of a stored record, flags read as booleans. */
export function fieldsOf(record: Pick<NoteRecord, 'title' | 'body' | 'tags' | 'trashed' | 'starred' | 'locked' | 'pinProtected' | 'type' | 'folderId' | 'trackers' | 'archived'>): MergeFields {
  const fields: MergeFields = {
    title: record.title ?? '',
    body: record.body ?? '',
    tags: Array.isArray(record.tags) ? [...record.tags] : [],
    trashed: flag(record.trashed),
    starred: flag(record.starred),
    locked: flag(record.locked),
    pinProtected: flag(record.pinProtected),
    type: record.type ?? 'note',
    folderId: record.folderId ?? null,
    archived: flag(record.archived),
  };
  if (record.trackers !== undefined) fields.trackers = record.trackers;
  return fields;
}

/** Merge fields back as stored columns, booleans as 1/0. */
export function rowFields(fields: MergeFields): Pick<NoteRecord, 'title' | 'body' | 'tags' | 'trashed' | 'starred' | 'locked' | 'pinProtected' | 'type' | 'folderId' | 'trackers' | 'archived'> {
  const row: ReturnType<typeof rowFields> = {
    title: fields.title,
    body: fields.body,
    tags: [...fields.tags],
    trashed: fields.trashed ? 1 : 0,
    starred: fields.starred ? 1 : 0,
    locked: fields.locked ? 1 : 0,
    pinProtected: fields.pinProtected ? 1 : 0,
    type: fields.type,
    folderId: fields.folderId,
    archived: fields.archived ? 1 : 0,
  };
  if (fields.trackers !== undefined) row.trackers = fields.trackers;
  return row;
}

function fieldValue(fields: MergeFields, name: FieldName): unknown {
  if (name === 'trackers') return fields.trackers ?? {};
  if (name === 'type') return fields.type ?? 'note';
  if (name === 'folderId') return fields.folderId ?? null;
  if (name === 'archived') return fields.archived === true;
  return fields[name];
}

function withoutDatePair(trackers: Trackers | undefined): Trackers {
  const out: Trackers = { ...(trackers ?? {}) };
  for (const key of DATE_PAIR) delete out[key];
  return out;
}

const datePair = (trackers: Trackers | undefined): [unknown, unknown] => [trackers?.journalDate ?? null, trackers?.backfilled ?? null];

function trackerKeyPrints(trackers: Trackers | undefined): Record<string, string> {
  const k: Record<string, string> = {};
  for (const [key, value] of Object.entries(trackers ?? {})) {
    if (value === undefined || key === 'journalDate' || key === 'backfilled') continue;
    k[key] = fingerprint(value);
  }
  const sleep = trackers?.sleep;
  if (isRecord(sleep)) {
    k['sleep.hours'] = fingerprint(sleep.hours);
    k['sleep.quality'] = fingerprint(sleep.quality);
  }
  const sync = trackers?.healthSync;
  if (isRecord(sync)) for (const [metric, entry] of Object.entries(sync)) k[`healthSync.${metric}`] = fingerprint(entry);
  return k;
}

/** The merge base of these fields for the version with that server nonce (no body text). */
export function buildMergeBase(fields: MergeFields, nonce: string, serverTime?: string | null): MergeBase {
  const f: Record<string, string> = {};
  for (const name of FIELD_NAMES) f[name] = fingerprint(fieldValue(fields, name));
  const base: MergeBase = {
    v: 1,
    n: nonce,
    f,
    t: fields.tags.map((tag) => fingerprint(tag)),
    d: fingerprint(datePair(fields.trackers)),
    r: fingerprint(withoutDatePair(fields.trackers)),
    k: trackerKeyPrints(fields.trackers),
  };
  if (typeof serverTime === 'string') base.a = serverTime;
  return base;
}

const optionalText = (value: unknown): boolean => value === undefined || typeof value === 'string';

/** The base when it is well formed and describes the version with this nonce; undefined otherwise. */
export function validMergeBase(base: unknown, nonce: string | null | undefined): MergeBase | undefined {
  if (!isRecord(base) || base.v !== 1 || typeof nonce !== 'string' || base.n !== nonce) return undefined;
  const f = base.f;
  if (!isRecord(f)) return undefined;
  for (const name of FIELD_NAMES) {
    if (name === 'archived' && f[name] === undefined) continue;
    if (typeof f[name] !== 'string') return undefined;
  }
  if (!Array.isArray(base.t) || !base.t.every((entry) => typeof entry === 'string')) return undefined;
  if (!optionalText(base.d) || !optionalText(base.r) || !optionalText(base.a) || !optionalText(base.b)) return undefined;
  if (base.k !== undefined && (!isRecord(base.k) || !Object.values(base.k).every((entry) => typeof entry === 'string'))) return undefined;
  return base as MergeBase;
}

function basePrint(base: MergeBase, name: FieldName): string {
  const print = base.f[name];
  if (typeof print === 'string') return print;
  return name === 'archived' ? fingerprint(false) : '';
}

function sameValue(name: FieldName, a: MergeFields, b: MergeFields): boolean {
  if (name === 'tags') return a.tags.length === b.tags.length && a.tags.every((tag, index) => tag === b.tags[index]);
  if (name === 'trackers') return canonicalJson(a.trackers ?? {}) === canonicalJson(b.trackers ?? {});
  return fieldValue(a, name) === fieldValue(b, name);
}

/** Whether two sets of merge fields are the same in every field. */
export function sameMergeFields(a: MergeFields, b: MergeFields): boolean {
  return FIELD_NAMES.every((name) => sameValue(name, a, b));
}

// ---------------------------------------------------------------------------------------------
// The field merge.

export type MergeResult = { rest: Omit<MergeFields, 'body'>; body: string | null };

/** Merges every field against the base (or none); the body is null when both sides changed it. */
export function mergeFields(base: MergeBase | undefined, local: MergeSide, server: MergeSide): MergeResult {
  const localNewer = isLocalNewer(local, server);
  const merged: Record<string, unknown> = {};
  const from: Partial<Record<FieldName, Side>> = {};
  const both = new Set<FieldName>();
  const take = (name: FieldName, side: Side) => {
    from[name] = side;
    merged[name] = fieldValue(side === 'local' ? local.fields : server.fields, name);
  };
  for (const name of FIELD_NAMES) {
    if (sameValue(name, local.fields, server.fields)) {
      take(name, 'server');
      continue;
    }
    if (base) {
      const print = basePrint(base, name);
      const side = changedSide(fingerprint(fieldValue(local.fields, name)), fingerprint(fieldValue(server.fields, name)), print);
      if (side !== 'both') {
        take(name, side);
        continue;
      }
    }
    take(name, localNewer ? 'local' : 'server');
    both.add(name);
  }
  if (both.has('tags') && base) merged.tags = mergeTags(base, local.fields.tags, server.fields.tags);
  // Absent trackers stay absent when the side they come from had none.
  const trackers = both.has('trackers')
    ? mergeTrackers(base, local.fields.trackers, server.fields.trackers, localNewer)
    : (from.trackers === 'local' ? local : server).fields.trackers;
  const rest: Omit<MergeFields, 'body'> = {
    title: merged.title as string,
    tags: [...(merged.tags as string[])],
    trashed: merged.trashed as boolean,
    starred: merged.starred as boolean,
    locked: merged.locked as boolean,
    pinProtected: merged.pinProtected as boolean,
    type: merged.type as string,
    folderId: merged.folderId as string | null,
    archived: merged.archived as boolean,
  };
  if (trackers !== undefined) rest.trackers = trackers;
  return { rest, body: both.has('body') ? null : (merged.body as string) };
}

/** Server tags that local kept or the server added, then local additions; a removal on either side stays. */
export function mergeTags(base: MergeBase, local: readonly string[], server: readonly string[]): string[] {
  const inBase = new Set(base.t);
  const localSet = new Set(local);
  const serverSet = new Set(server);
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (tag: string) => {
    if (seen.has(tag)) return;
    seen.add(tag);
    out.push(tag);
  };
  for (const tag of server) if (localSet.has(tag) || !inBase.has(fingerprint(tag))) add(tag);
  for (const tag of local) if (!serverSet.has(tag) && !inBase.has(fingerprint(tag))) add(tag);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Trackers.

function mergeById(server: unknown, local: unknown, idKey: string): unknown {
  if (!Array.isArray(server) || !Array.isArray(local)) return local;
  const order: unknown[] = [];
  const byId = new Map<string, number>();
  for (const entry of [...server, ...local]) {
    const id = isRecord(entry) ? entry[idKey] : undefined;
    if (typeof id !== 'string') {
      if (!order.some((kept) => canonicalJson(kept) === canonicalJson(entry))) order.push(entry);
      continue;
    }
    const at = byId.get(id);
    if (at === undefined) {
      byId.set(id, order.length);
      order.push(entry);
      continue;
    }
    const earlier = order[at] as Record<string, unknown>;
    const later = entry as Record<string, unknown>;
    // A timestamped entry yields only to one at least as recent.
    const keepEarlier = typeof earlier.ts === 'string' && (typeof later.ts !== 'string' || later.ts < earlier.ts);
    if (!keepEarlier) order[at] = entry;
  }
  return order;
}

/** The vault record of one kind present on both sides: local fields over the server's, deterministic on every device. */
export function mergeVaultRecord(local: unknown, server: unknown): unknown {
  if (!isRecord(local) || !isRecord(server)) return local;
  return { ...server, ...local };
}

function metricValue(trackers: Trackers | undefined, metric: string): unknown {
  if (!trackers) return undefined;
  if (metric === 'sleep') return isRecord(trackers.sleep) ? trackers.sleep.hours : undefined;
  return trackers[metric];
}

function syncEntry(trackers: Trackers | undefined, metric: string): Record<string, unknown> | undefined {
  const sync = trackers?.healthSync;
  if (!isRecord(sync)) return undefined;
  const entry = sync[metric];
  return isRecord(entry) ? entry : undefined;
}

/** Step 2 of the merge: both sides' tracker values combined, the local side winning plain keys. */
export function unionTrackers(local: Trackers, server: Trackers): Trackers {
  const out: Trackers = { ...server, ...local };
  for (const key of Object.keys(out)) {
    if (!(key in local) || !(key in server)) continue;
    const l = local[key];
    const s = server[key];
    if (key in BY_ID) out[key] = mergeById(s, l, BY_ID[key]!);
    else if (key === 'emotions' && Array.isArray(s) && Array.isArray(l)) out[key] = [...new Set([...s, ...l])];
    else if (VAULT_KEYS.has(key)) out[key] = mergeVaultRecord(l, s);
    else if (key === 'habits' && isRecord(s) && isRecord(l)) out[key] = { ...s, ...l };
    else if (key === 'sleep' && isRecord(s) && isRecord(l)) {
      const sleep = { ...l };
      if (sleep.quality === undefined && s.quality !== undefined) sleep.quality = s.quality;
      if (sleep.hours === undefined && s.hours !== undefined) sleep.hours = s.hours;
      out[key] = sleep;
    } else if (key === 'healthSync' && isRecord(s) && isRecord(l)) {
      const sync: Record<string, unknown> = {};
      for (const name of new Set([...Object.keys(s), ...Object.keys(l)])) {
        if (!HEALTH_METRICS.has(name)) {
          sync[name] = name in l ? l[name] : s[name];
          continue;
        }
        let entry: unknown;
        if (metricValue(local, name) !== undefined && l[name] !== undefined) entry = l[name];
        else if (metricValue(server, name) !== undefined && s[name] !== undefined) entry = s[name];
        else entry = l[name] ?? s[name];
        if (entry !== undefined) sync[name] = entry;
      }
      out[key] = sync;
    }
  }
  return out;
}

type Side = 'local' | 'server';

/** Entered by the user: differs from the value its health-sync entry recorded, or has no entry. */
function enteredByUser(trackers: Trackers | undefined, metric: string): boolean {
  const value = metricValue(trackers, metric);
  const entry = syncEntry(trackers, metric);
  if (value !== undefined) return !entry || canonicalJson(value) !== canonicalJson(entry.v);
  if (!entry) return false;
  return metric === 'sleep' ? entry.c === true : true;
}

function onlySynced(trackers: Trackers | undefined, metric: string, k: Record<string, string>): boolean {
  const value = metricValue(trackers, metric);
  const entry = syncEntry(trackers, metric);
  if (value !== undefined) return entry !== undefined && canonicalJson(value) === canonicalJson(entry.v);
  if (entry === undefined) return `healthSync.${metric}` in k;
  return entry.c === true;
}

function healthDecision(local: Trackers, server: Trackers, metric: string, k: Record<string, string>, localNewer: boolean): Side {
  if (enteredByUser(local, metric) && onlySynced(server, metric, k)) return 'local';
  if (enteredByUser(server, metric) && onlySynced(local, metric, k)) return 'server';
  return localNewer ? 'local' : 'server';
}

function changedSide(localPrint: string, serverPrint: string, basePrint: string | undefined): Side | 'both' {
  const base = basePrint ?? '';
  const localChanged = localPrint !== base;
  const serverChanged = serverPrint !== base;
  if (localChanged && !serverChanged) return 'local';
  if (serverChanged && !localChanged) return 'server';
  return 'both';
}

function setOrRemove(target: Trackers, key: string, value: unknown): void {
  if (value === undefined) delete target[key];
  else target[key] = value;
}

function mergeTrackers(base: MergeBase | undefined, localIn: Trackers | undefined, serverIn: Trackers | undefined, localNewer: boolean): Trackers | undefined {
  const local = localIn ?? {};
  const server = serverIn ?? {};
  let out: Trackers;
  const localRest = fingerprint(withoutDatePair(local));
  const serverRest = fingerprint(withoutDatePair(server));
  const onlyOne = base?.r !== undefined ? changedSide(localRest, serverRest, base.r) : 'both';
  if (onlyOne === 'local') out = structuredClone(local);
  else if (onlyOne === 'server') out = structuredClone(server);
  else {
    out = unionTrackers(local, server);
    const k = base?.k;
    if (k) redecideKeys(out, local, server, k, localNewer);
  }
  applyDatePair(out, local, server, base, localNewer);
  if (Object.keys(out).length === 0 && (localIn === undefined || serverIn === undefined)) return undefined;
  return out;
}

// A key the base's per-key prints lack was absent from the base.
const ABSENT = fingerprint(undefined);

function redecideKeys(out: Trackers, local: Trackers, server: Trackers, k: Record<string, string>, localNewer: boolean): void {
  const decided = new Map<string, Side>();
  const keys = new Set([...Object.keys(local), ...Object.keys(server)]);
  for (const key of keys) {
    if (key === 'journalDate' || key === 'backfilled' || key === 'healthSync') continue;
    const l = local[key];
    const s = server[key];
    if (fingerprint(l) === fingerprint(s)) continue;
    if (key === 'sleep' && ('sleep.hours' in k || 'sleep.quality' in k)) {
      const lSleep = isRecord(l) ? l : {};
      const sSleep = isRecord(s) ? s : {};
      let hoursSide = changedSide(fingerprint(lSleep.hours), fingerprint(sSleep.hours), k['sleep.hours'] ?? ABSENT);
      if (hoursSide === 'both') hoursSide = healthDecision(local, server, 'sleep', k, localNewer);
      let qualitySide = changedSide(fingerprint(lSleep.quality), fingerprint(sSleep.quality), k['sleep.quality'] ?? ABSENT);
      if (qualitySide === 'both') qualitySide = localNewer ? 'local' : 'server';
      decided.set('sleep', hoursSide);
      const hours = (hoursSide === 'local' ? lSleep : sSleep).hours;
      const quality = (qualitySide === 'local' ? lSleep : sSleep).quality;
      const sleep: Record<string, unknown> = { ...(isRecord(out.sleep) ? out.sleep : {}) };
      setOrRemove(sleep, 'hours', hours);
      setOrRemove(sleep, 'quality', quality);
      setOrRemove(out, 'sleep', hours === undefined && quality === undefined ? undefined : sleep);
      continue;
    }
    let side = changedSide(fingerprint(l), fingerprint(s), k[key] ?? ABSENT);
    if (HEALTH_METRICS.has(key)) {
      if (side === 'both') side = healthDecision(local, server, key, k, localNewer);
      decided.set(key, side);
    } else if (side === 'both') {
      if (STRUCTURED.has(key)) continue;
      side = localNewer ? 'local' : 'server';
    }
    setOrRemove(out, key, side === 'local' ? l : s);
  }
  mergeHealthSync(out, local, server, k, decided, localNewer);
}

function mergeHealthSync(out: Trackers, local: Trackers, server: Trackers, k: Record<string, string>, decided: Map<string, Side>, localNewer: boolean): void {
  const l = isRecord(local.healthSync) ? local.healthSync : {};
  const s = isRecord(server.healthSync) ? server.healthSync : {};
  const olderBase = 'healthSync' in k && !Object.keys(k).some((key) => key.startsWith('healthSync.'));
  const sync: Record<string, unknown> = {};
  for (const name of new Set([...Object.keys(s), ...Object.keys(l)])) {
    let side: Side | 'both';
    const winner = decided.get(name);
    if (winner) side = winner;
    else if (canonicalJson(l[name]) === canonicalJson(s[name])) side = 'server';
    else if (olderBase) side = localNewer ? 'local' : 'server';
    else {
      side = changedSide(fingerprint(l[name]), fingerprint(s[name]), k[`healthSync.${name}`] ?? ABSENT);
      if (side === 'both') side = localNewer ? 'local' : 'server';
    }
    const entry = side === 'local' ? l[name] : s[name];
    if (entry !== undefined) sync[name] = entry;
  }
  setOrRemove(out, 'healthSync', Object.keys(sync).length === 0 ? undefined : sync);
}

function applyDatePair(out: Trackers, local: Trackers, server: Trackers, base: MergeBase | undefined, localNewer: boolean): void {
  const localPair = datePair(local);
  const serverPair = datePair(server);
  let winner: Trackers;
  if (canonicalJson(localPair) === canonicalJson(serverPair)) winner = local;
  else {
    const localHas = typeof local.journalDate === 'string';
    const serverHas = typeof server.journalDate === 'string';
    if (localHas !== serverHas) winner = localHas ? local : server;
    else {
      const side = base?.d === undefined ? 'both' : changedSide(fingerprint(localPair), fingerprint(serverPair), base.d);
      winner = side === 'local' ? local : side === 'server' ? server : localNewer ? local : server;
    }
  }
  for (const key of DATE_PAIR) setOrRemove(out, key, winner[key]);
}

// ---------------------------------------------------------------------------------------------
// Edit time and the user's choice.

function contentTrackers(trackers: Trackers | undefined): Trackers {
  const out: Trackers = {};
  for (const [key, value] of Object.entries(trackers ?? {})) if (!NOT_CONTENT.has(key)) out[key] = value;
  return out;
}

function sameText(a: Pick<MergeFields, 'title' | 'body' | 'trackers'>, b: Pick<MergeFields, 'title' | 'body' | 'trackers'>): boolean {
  return a.title === b.title && a.body === b.body && canonicalJson(contentTrackers(a.trackers)) === canonicalJson(contentTrackers(b.trackers));
}

/** The `editedAt` of a merge result: the side whose text the result carries, else the later edit. */
export function mergedEditedAt(local: MergeSide, server: MergeSide, merged: Pick<MergeFields, 'title' | 'body' | 'trackers'>): string {
  const localEdit = local.editedAt ?? local.updatedAt;
  const serverEdit = server.editedAt ?? server.updatedAt;
  const asLocal = sameText(merged, local.fields);
  const asServer = sameText(merged, server.fields);
  if (asLocal && asServer) {
    if (local.editedAt !== undefined && server.editedAt !== undefined) return laterTime(local.editedAt, server.editedAt)!;
    return server.editedAt ?? localEdit;
  }
  if (asLocal) return localEdit;
  if (asServer) return serverEdit;
  return laterTime(localEdit, serverEdit)!;
}

export type ResolvedMerge = { fields: MergeFields; sameAsServer: boolean };

/** The field merge with the body the user chose. */
export function resolveWithBody(base: MergeBase | undefined, local: MergeSide, server: MergeSide, choice: 'local' | 'server'): ResolvedMerge {
  const { rest } = mergeFields(base, local, server);
  const fields: MergeFields = { ...rest, body: (choice === 'local' ? local : server).fields.body };
  return { fields, sameAsServer: sameMergeFields(fields, server.fields) };
}
