// The three-way merge that saves an item form over a body that changed while the form was open:
// keys changed by the form win, the rest follows the stored body, and passkeys join by credential id.
import { readBody, type Json } from './bodies';

function parseObject(text: string): Json | null {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Json) : null;
  } catch {
    return null;
  }
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

function credentialIdOf(entry: unknown): string | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const id = (entry as Json).credentialId;
  return typeof id === 'string' && id !== '' ? id : null;
}

function mergePasskeys(base: unknown, mine: unknown, theirs: unknown): unknown[] {
  const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
  const baseIds = new Set(list(base).map(credentialIdOf).filter((id): id is string => id !== null));
  const mineIds = new Set(list(mine).map(credentialIdOf).filter((id): id is string => id !== null));
  const out: unknown[] = [];
  const seen = new Set<string>();
  for (const entry of list(theirs)) {
    const id = credentialIdOf(entry);
    if (id === null) {
      out.push(entry);
      continue;
    }
    if (seen.has(id) || (baseIds.has(id) && !mineIds.has(id))) continue;
    seen.add(id);
    out.push(entry);
  }
  for (const entry of list(mine)) {
    const id = credentialIdOf(entry);
    if (id === null || baseIds.has(id) || seen.has(id)) continue;
    seen.add(id);
    out.push(entry);
  }
  return out;
}

/** The body to store: `base` when the form opened, `mine` the form's body, `theirs` the body stored now. */
export function mergeVaultBody(base: string, mine: string, theirs: string): string {
  if (theirs === base || theirs === mine) return mine;
  const [b, m, t] = [parseObject(base), parseObject(mine), parseObject(theirs)];
  if (!b || !m || !t) return mine;
  const out: Json = readBody(theirs);
  for (const key of new Set([...Object.keys(b), ...Object.keys(m)])) {
    if (key === 'passkeys') continue;
    if (same(m[key], b[key])) continue;
    if (key in m) out[key] = m[key];
    else delete out[key];
  }
  const passkeys = mergePasskeys(b.passkeys, m.passkeys, t.passkeys);
  if (passkeys.length > 0) out.passkeys = passkeys;
  else delete out.passkeys;
  return JSON.stringify(out);
}
