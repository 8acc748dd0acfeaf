import type { SupabaseClient } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MfaRequiredError } from '../devices/mfaErrors';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { createNote } from '../notes/notesRepo';
import { db } from '../db/database';
import { checkInactivityWipe, DMS_STATE_KEY, dropForeignWipeHold, readInactivityWipe, setInactivityWipe, UNARMED_RECHECK_MS, wipeHold } from './inactivityWipe';
import { syncFaultLog } from './syncFaults';
import { isSyncBlocked, setHoldPause } from './syncPause';
import { runSyncPass } from './syncPass';
import { ACCOUNT, fakeClient, newKey, type Request } from './syncTestKit';

withSealedTestDatabase();

const NOW = Date.parse('2026-06-01T00:00:00Z');
type Answer = { data: unknown; error: { code?: string; message?: string } | null; status?: number };

/** A client whose `dms_check` gives `answer`; answers it with the number of times it was asked. */
function service(answer: Answer) {
  const calls: string[] = [];
  const client = { rpc: async (name: string) => (calls.push(name), answer) } as unknown as SupabaseClient;
  return { client, calls };
}

const switchAnswer = (wipeGen: number, months: number | null = 12): Answer => ({ data: { months, wipe_gen: wipeGen, wiped_at: '2026-05-01T00:00:00Z', deletes_on: null }, error: null });
const device = (state: { armed: boolean; dmsGen: number; checkedAt: number }) => localStorage.setItem(DMS_STATE_KEY, JSON.stringify({ pubkey: ACCOUNT, ...state }));
const stored = () => JSON.parse(localStorage.getItem(DMS_STATE_KEY) ?? 'null') as { armed: boolean; dmsGen: number } | null;

beforeEach(() => localStorage.clear());
afterEach(() => {
  dropForeignWipeHold('someone else');
  setHoldPause(false);
});

describe('the inactivity-wipe gate', () => {
  it('holds a device that synced this account before and still has notes when the service was wiped since, and asks no more until the hold goes', async () => {
    await createNote('Kept here', 'only on this device', []);
    device({ armed: true, dmsGen: 1, checkedAt: NOW - 1_000 });
    const { client, calls } = service(switchAnswer(2));
    expect(await checkInactivityWipe(client, ACCOUNT, NOW)).toBe('held');
    expect(wipeHold()).toMatchObject({ pubkey: ACCOUNT, wipeGen: 2 });
    expect(isSyncBlocked()).toBe(true);
    // The generation is not adopted: the next start asks again and holds again.
    expect(stored()?.dmsGen).toBe(1);
    expect(await checkInactivityWipe(client, ACCOUNT, NOW)).toBe('held');
    expect(calls).toHaveLength(1);
    // Another account's sign-in drops it.
    dropForeignWipeHold('f'.repeat(64));
    expect(isSyncBlocked()).toBe(false);
  });

  it.each([
    ['a picture waiting to go up', 'imageDedup', 1],
    ['a file the service refused for room', 'attachmentDedup', 2],
  ] as const)('holds a device without notes that keeps %s', async (_name, table, pendingUpload) => {
    await db[table].put({ hash: 'h1', uuid: '0a1b2c3d-0000-4000-8000-000000000009', pendingUpload });
    device({ armed: true, dmsGen: 1, checkedAt: NOW - 1_000 });
    expect(await checkInactivityWipe(service(switchAnswer(2)).client, ACCOUNT, NOW)).toBe('held');
  });

  it.each([
    { name: 'a device with nothing of its own adopts the wipe', notes: 0, state: { armed: true, dmsGen: 1, checkedAt: NOW - 1_000 } },
    { name: 'a device new to the account adopts the generation it finds', notes: 1, state: null },
  ])('$name', async ({ notes, state }) => {
    if (notes > 0) await createNote('Mine', 'text', []);
    if (state) device(state);
    expect(await checkInactivityWipe(service(switchAnswer(3, null)).client, ACCOUNT, NOW)).toBe('run');
    expect(stored()).toMatchObject({ armed: false, dmsGen: 3 });
    expect(wipeHold()).toBeNull();
  });

  it('asks about an unarmed switch once a day only', async () => {
    device({ armed: false, dmsGen: 0, checkedAt: NOW - UNARMED_RECHECK_MS + 1 });
    const { client, calls } = service(switchAnswer(0, null));
    expect(await checkInactivityWipe(client, ACCOUNT, NOW)).toBe('run');
    expect(calls).toHaveLength(0);
    expect(await checkInactivityWipe(client, ACCOUNT, NOW + 2)).toBe('run');
    expect(calls).toHaveLength(1);
  });

  it.each([
    { name: 'a service without the switch never blocks', answer: { data: null, error: { code: 'PGRST202', message: 'no function' }, status: 404 }, state: { armed: true, dmsGen: 0, checkedAt: NOW - 1_000 }, gate: 'run' },
    { name: 'a dead session is refused', answer: { data: null, error: { message: 'JWT expired' }, status: 401 }, state: null, gate: 'refused' },
    { name: 'no answer while armed waits', answer: { data: null, error: { message: 'bad gateway' }, status: 502 }, state: { armed: true, dmsGen: 0, checkedAt: NOW - 1_000 }, gate: 'skip' },
    { name: 'no answer for more than 14 days waits', answer: { data: { months: null }, error: null }, state: { armed: false, dmsGen: 0, checkedAt: NOW - 15 * 86_400_000 }, gate: 'skip' },
    { name: 'no answer after a recent unarmed check runs', answer: { data: null, error: { message: 'bad gateway' }, status: 502 }, state: { armed: false, dmsGen: 0, checkedAt: NOW - 2 * 86_400_000 }, gate: 'run' },
  ] as const)('$name', async ({ answer, state, gate }) => {
    if (state) device(state);
    expect(await checkInactivityWipe(service(answer as Answer).client, ACCOUNT, NOW)).toBe(gate);
    if (gate === 'skip') expect(syncFaultLog().at(-1)).toMatchObject({ step: 'device', code: 'dms_check' });
  });

  it('throws when the service asks for the second factor', async () => {
    const { client } = service({ data: null, error: { code: 'PT403', message: 'mfa_required' }, status: 403 });
    await expect(checkInactivityWipe(client, ACCOUNT, NOW)).rejects.toBeInstanceOf(MfaRequiredError);
  });

  it('ends a pass before it reads or writes a note when the wipe holds the device', async () => {
    await createNote('Unpushed', 'would go up again', []);
    device({ armed: true, dmsGen: 1, checkedAt: Date.now() - 1_000 });
    const requests: Request[] = [];
    const client = fakeClient((request) => (request.table === 'dms_check' ? switchAnswer(2) : { data: [], error: null }), requests);
    const result = await runSyncPass(client, ACCOUNT, newKey(), 'device', () => {}, () => {}, null);
    expect(result).toMatchObject({ ran: true, pushed: 0, pulled: 0 });
    expect(requests.map((request) => request.table)).toEqual(['dms_check']);
  });

  it('keeps the dirty notes here when the hold comes while the pass is pulling', async () => {
    await createNote('First', 'written before the wipe', []);
    await createNote('Second', 'also waiting to go up', []);
    device({ armed: false, dmsGen: 1, checkedAt: Date.now() - 1_000 });
    const requests: Request[] = [];
    let heldAt = -1;
    const client = fakeClient((request) => {
      // The settings sync of another run meets the wipe while this pass reads its first page.
      if (request.table === 'notes' && heldAt < 0) {
        heldAt = requests.length;
        setHoldPause(true);
      }
      return { data: [], error: null };
    }, requests);
    const result = await runSyncPass(client, ACCOUNT, newKey(), 'device', () => {}, () => {}, null);
    expect(heldAt).toBeGreaterThanOrEqual(0);
    expect(requests.slice(heldAt).filter((request) => request.table === 'notes' && request.action !== 'select')).toEqual([]);
    // Nothing asks the service about these notes either: the push never starts.
    expect(requests.slice(heldAt + 1).map((request) => request.table)).not.toContain('notes');
    expect(result).toMatchObject({ pushed: 0, halted: { reason: 'blocked', unreached: 2 } });
    expect((await db.notes.toArray()).map((note) => note.dirty !== 0)).toEqual([true, true]);
  });
});

describe('reading and setting the switch from its settings', () => {
  it('sends the period, and turning off sends null; a period the service does not offer is refused before sending', async () => {
    const bodies: unknown[] = [];
    const client = { rpc: async (name: string, body: unknown) => (bodies.push([name, body]), switchAnswer(0, (body as { p_months: number | null }).p_months)) } as unknown as SupabaseClient;
    expect(await setInactivityWipe(client, ACCOUNT, 24, NOW)).toMatchObject({ months: 24, wipeGen: 0 });
    expect(stored()).toMatchObject({ armed: true, dmsGen: 0 });
    expect(await setInactivityWipe(client, ACCOUNT, null, NOW)).toMatchObject({ months: null });
    expect(stored()).toMatchObject({ armed: false });
    await expect(setInactivityWipe(client, ACCOUNT, 7, NOW)).rejects.toBeInstanceOf(RangeError);
    expect(bodies).toEqual([['dms_set', { p_months: 24 }], ['dms_set', { p_months: null }]]);
  });

  it('a read that finds a wipe this device has not seen holds it like the pass gate instead of adopting it', async () => {
    await createNote('Kept here', 'only on this device', []);
    device({ armed: true, dmsGen: 1, checkedAt: NOW - 1_000 });
    expect(await readInactivityWipe(service(switchAnswer(2)).client, ACCOUNT, NOW)).toMatchObject({ wipeGen: 2 });
    expect(wipeHold()).toMatchObject({ pubkey: ACCOUNT, wipeGen: 2 });
    expect(stored()?.dmsGen).toBe(1);
  });

  it.each([
    ['an error', { data: null, error: { message: 'bad gateway' }, status: 502 }],
    ['an answer without a generation', { data: { months: 12 }, error: null }],
  ] as const)('answers null for %s and leaves the device state alone', async (_name, answer) => {
    device({ armed: false, dmsGen: 3, checkedAt: NOW - 1_000 });
    expect(await readInactivityWipe(service(answer as Answer).client, ACCOUNT, NOW)).toBeNull();
    expect(stored()).toMatchObject({ armed: false, dmsGen: 3 });
  });
});
