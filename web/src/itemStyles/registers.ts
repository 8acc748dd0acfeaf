// Last-writer-wins registers: every synced choice is a value with the time it was written, so two
// devices that changed different keys, or the same key at different times, merge without conflicts.

export interface Register {
  v: string | null;
  at: string;
}
export type RegisterMap = Record<string, Register>;

/** Cleared registers are kept this long so that the clear reaches every device, then forgotten. */
export const REGISTER_TOMBSTONE_MS = 15_552_000_000;
export const MAX_TIME_MS = 8_640_000_000_000_000;

function timeOf(at: string): number {
  return Date.parse(at);
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The register that wins when two devices wrote the same key. */
export function registerWinner(a: Register, b: Register): Register {
  const timeA = timeOf(a.at);
  const timeB = timeOf(b.at);
  if (timeA !== timeB) return timeA > timeB ? a : b;
  if (a.v === b.v) return a.at >= b.at ? a : b;
  if (a.v === null || b.v === null) {
    const nullWins = timeA === MAX_TIME_MS;
    if (a.v === null) return nullWins ? a : b;
    return nullWins ? b : a;
  }
  return a.v > b.v ? a : b;
}

function expired(register: Register, now: number): boolean {
  return register.v === null && now - timeOf(register.at) > REGISTER_TOMBSTONE_MS;
}

export function isValidRegister(value: unknown, maxLength: number): value is Register {
  if (!isRecord(value) || typeof value.at !== 'string' || Number.isNaN(timeOf(value.at))) return false;
  if (value.v === null) return true;
  return typeof value.v === 'string' && value.v.length >= 1 && value.v.length <= maxLength;
}

export function mergeRegisters(a: RegisterMap, b: RegisterMap, now: number = Date.now()): RegisterMap {
  const out: RegisterMap = {};
  for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
    const left = Object.hasOwn(a, key) ? a[key] : undefined;
    const right = Object.hasOwn(b, key) ? b[key] : undefined;
    const winner = left && right ? registerWinner(left, right) : (left ?? right);
    if (winner && !expired(winner, now)) out[key] = { v: winner.v, at: winner.at };
  }
  return out;
}

export function normalizeRegisters(
  map: unknown,
  keyTest: (key: string) => boolean,
  maxLength: number,
  now: number = Date.now(),
): RegisterMap {
  const out: RegisterMap = {};
  if (!isRecord(map)) return out;
  for (const [key, register] of Object.entries(map)) {
    if (!keyTest(key) || !isValidRegister(register, maxLength) || expired(register, now)) continue;
    out[key] = { v: register.v, at: register.at };
  }
  return out;
}

export function sameRegisters(a: RegisterMap, b: RegisterMap): boolean {
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every((key) => {
    const other = Object.hasOwn(b, key) ? b[key] : undefined;
    return other !== undefined && other.v === a[key]?.v && other.at === a[key]?.at;
  });
}

/** A stamp later than the previous one even when this device's clock is behind the writer's. */
export function nextStamp(previousAt: string | null | undefined, now: number = Date.now()): string {
  const previous = previousAt ? timeOf(previousAt) : Number.NaN;
  let time = now;
  if (Number.isFinite(previous) && previous >= now) time = previous + 1;
  return new Date(Math.min(time, MAX_TIME_MS)).toISOString();
}

/** Writes one register with the next stamp; the same map comes back when the value is unchanged. */
export function writeRegister(map: RegisterMap, key: string, value: string | null, now: number = Date.now()): RegisterMap {
  const current = Object.hasOwn(map, key) ? map[key] : undefined;
  if ((current?.v ?? null) === value) return map;
  return { ...map, [key]: { v: value, at: nextStamp(current?.at, now) } };
}

/** Counts registers holding a value, for the registries that cap their live entries. */
export function liveCount(map: RegisterMap): number {
  return Object.values(map).filter((register) => register.v !== null).length;
}
