// The signed update policy of a distribution channel: the oldest version still allowed to sync.
// Only a policy whose exact bytes verify with the built-in key counts; anything else is ignored
// and leaves the stored floor as it was.
import { POLICY_CHANNEL, POLICY_PUBLIC_KEY, RELEASE_HOST } from './releaseConfig';
import { setVersionFloor } from '../sync/syncPause';

export const POLICY_TIMEOUT_MS = 30_000;

export interface PolicyDeps {
  fetch: typeof fetch;
  now: () => number;
  releaseHost: string;
  channel: string;
  publicKey: string;
  verify: (message: Uint8Array, signature: string, publicKey: string) => Promise<boolean>;
  setFloor: (minVersion: string, issued: number) => void;
}

export interface UpdatePolicy {
  channel: string;
  issued: number;
  minVersion?: string;
}

/** The policy the bytes hold for `channel`, or null when they are not one (signature not checked here). */
export function parsePolicy(bytes: Uint8Array, channel: string): UpdatePolicy | null {
  let value: unknown;
  try {
    value = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (record.channel !== channel) return null;
  const issued = record.issued;
  if (typeof issued !== 'number' || !Number.isSafeInteger(issued) || issued < 0) return null;
  return { channel, issued, ...(typeof record.minVersion === 'string' ? { minVersion: record.minVersion } : {}) };
}

async function fetchFresh(deps: PolicyDeps, path: string): Promise<Response> {
  const response = await deps.fetch(`${deps.releaseHost}${path}?t=${deps.now()}`, { cache: 'no-store', signal: AbortSignal.timeout(POLICY_TIMEOUT_MS) });
  if (!response.ok) throw new Error(`policy-status-${response.status}`);
  return response;
}

async function readPolicy(deps: PolicyDeps): Promise<boolean> {
  const path = `/${deps.channel}/update-policy.json`;
  const [body, signature] = await Promise.all([
    fetchFresh(deps, path).then(async (response) => new Uint8Array(await response.arrayBuffer())),
    fetchFresh(deps, `${path}.minisig`).then((response) => response.text()),
  ]);
  const policy = parsePolicy(body, deps.channel);
  if (policy === null || !(await deps.verify(body, signature, deps.publicKey))) return false;
  if (policy.minVersion !== undefined) deps.setFloor(policy.minVersion, policy.issued);
  return true;
}

/**
 * Reads the channel's policy and hands a signed floor to the sync engine. Answers whether a signed
 * policy was read; an unreachable host, a slow answer, a malformed policy or a bad signature answer
 * false and change nothing.
 */
export async function applyUpdatePolicy(deps: PolicyDeps): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<boolean>((resolve) => {
    timer = setTimeout(() => resolve(false), POLICY_TIMEOUT_MS);
  });
  try {
    return await Promise.race([readPolicy(deps).catch(() => false), late]);
  } finally {
    clearTimeout(timer);
  }
}

/** The app's own policy reader: the configured host and key, the sync engine's floor. */
export const policyDeps: PolicyDeps = {
  fetch: (...args) => globalThis.fetch(...args),
  now: () => Date.now(),
  releaseHost: RELEASE_HOST,
  channel: POLICY_CHANNEL,
  publicKey: POLICY_PUBLIC_KEY,
  verify: async (message, signature, publicKey) => (await import('./minisign')).verifyMinisign(message, signature, publicKey),
  setFloor: (minVersion, issued) => setVersionFloor(minVersion, issued),
};
