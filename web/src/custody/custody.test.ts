import { describe, expect, test, vi } from 'vitest';
import { bytesToHex } from '../crypto/encoding';
import { custodyBodyDigest } from '../crypto/challenges';
import { deriveSigningKey } from '../crypto/keys';
import { generatePhrase, phraseToSeed } from '../crypto/phrase';
import { adoptCustody, releaseCustody, type CustodyEnvironment } from './custody';

const USER = '11111111-1111-4111-8111-111111111111';
const token = (sessionId: string) => `x.${btoa(JSON.stringify({ session_id: sessionId })).replace(/=+$/, '')}.y`;
const SESSION = '22222222-2222-4222-8222-222222222222';
const OTHER_SESSION = '33333333-3333-4333-8333-333333333333';

type Call = { name: string; body: Record<string, unknown> };

function refusal(code: string, status: number) {
  return { name: 'FunctionsHttpError', context: new Response(JSON.stringify({ code }), { status }) };
}

async function setup(options: { storeAnswers?: (string | null)[]; sessionAfterStepUp?: string; demo?: boolean; signedIn?: boolean; syncOff?: boolean; localOnly?: boolean } = {}) {
  const phrase = generatePhrase();
  const signing = await deriveSigningKey(phraseToSeed(phrase));
  const pubkey = bytesToHex(signing.publicKey);
  let sessionId = SESSION;
  const calls: Call[] = [];
  const answers = [...(options.storeAnswers ?? [null])];
  const client = {
    auth: {
      getSession: async () => ({ data: { session: { access_token: token(sessionId), user: { id: USER } } } }),
      refreshSession: vi.fn(async () => ({})),
    },
    functions: {
      invoke: async (name: string, { body }: { body: Record<string, unknown> }) => {
        calls.push({ name, body });
        if (body.action === 'nonce') return { data: { nonceId: '44444444-4444-4444-8444-444444444444' }, error: null };
        const code = answers.shift() ?? null;
        return code === null ? { data: { ok: true }, error: null } : { data: null, error: refusal(code, 409) };
      },
    },
    rpc: async () => ({ data: null, error: null, status: 200 }),
  };
  const flags: boolean[] = [];
  const environment: CustodyEnvironment = {
    demo: () => options.demo === true,
    account: () => (options.signedIn === false ? null : { pubkey, phrase, signingPrivateKey: signing.privateKey, localOnly: options.localOnly === true }),
    syncOff: () => options.syncOff === true,
    client: () => client as never,
    stepUp: async () => {
      if (options.sessionAfterStepUp) sessionId = options.sessionAfterStepUp;
    },
    recordFlag: async (_account, flag) => void flags.push(flag),
  };
  return { phrase, calls, flags, environment };
}

describe('switching key custody', () => {
  test('storing twice succeeds both times: the service\'s "already stored" is what was asked for', async () => {
    const { phrase, calls, flags, environment } = await setup({ storeAnswers: [null, 'already_stored'] });
    expect(await adoptCustody(environment)).toEqual({ ok: true });
    expect(await adoptCustody(environment)).toEqual({ ok: true });
    expect(flags).toEqual([true, true]);
    const [nonce, store] = calls;
    expect(nonce).toEqual({ name: 'store-custodial-phrase', body: { action: 'nonce', bodyDigest: custodyBodyDigest('custody-store', phrase) } });
    expect(store!.body).toMatchObject({ action: 'store', phrase });
    expect(store!.body.signature).toMatch(/^[0-9a-f]{128}$/);
  });

  test('a session that changes between the second-factor step and the store aborts before anything is sent, and the flag stays', async () => {
    const { calls, flags, environment } = await setup({ sessionAfterStepUp: OTHER_SESSION });
    expect(await adoptCustody(environment)).toEqual({ ok: false, error: 'session_changed' });
    expect(calls).toEqual([]);
    expect(flags).toEqual([]);
  });

  test('a release deletes without the phrase and clears the flag; a refused release keeps it', async () => {
    const released = await setup();
    expect(await releaseCustody(released.environment)).toEqual({ ok: true });
    expect(released.calls.map((call) => [call.name, call.body.action, 'phrase' in call.body])).toEqual([
      ['delete-custodial-phrase', 'nonce', false],
      ['delete-custodial-phrase', 'delete', false],
    ]);
    expect(released.calls[0]!.body.bodyDigest).toBe(custodyBodyDigest('custody-delete', null));
    expect(released.flags).toEqual([false]);

    const refused = await setup({ storeAnswers: ['signature_invalid'] });
    expect(await releaseCustody(refused.environment)).toEqual({ ok: false, error: 'failed', code: 'signature_invalid' });
    expect(refused.flags).toEqual([]);
  });

  test.each([
    ['the demo', { demo: true }, 'demo'],
    ['no account', { signedIn: false }, 'not_signed_in'],
    ['sync off', { syncOff: true }, 'sync_off'],
    ['a local-only vault', { localOnly: true }, 'sync_off'],
  ] as const)('%s refuses the switch without a call', async (_name, options, error) => {
    const { calls, environment } = await setup(options);
    expect(await adoptCustody(environment)).toEqual({ ok: false, error });
    expect(calls).toEqual([]);
  });
});
