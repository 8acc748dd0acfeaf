import { describe, expect, test, vi } from 'vitest';
import { generatePhrase } from '../crypto/phrase';
import { adoptNewPhrase, type AdoptEnvironment } from './adoptNewPhrase';
import type { ResolveAnswer } from './identity';

const HELD = 'a'.repeat(64);
const OTHER = 'b'.repeat(64);
// The first example phrase of the BIP-39 test vectors, on the published list.
const PUBLISHED = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';

function environment(answer: ResolveAnswer | null, signIn: AdoptEnvironment['signIn'] = async () => ({ ok: false, error: 'unused' })) {
  return {
    resolve: vi.fn(async () => answer),
    heldAccount: async () => HELD,
    signIn: vi.fn(signIn),
    removeAccount: vi.fn(async () => undefined),
    discardPendingChange: vi.fn(),
  } satisfies AdoptEnvironment;
}

describe('adopting the new phrase', () => {
  test('the same account\'s current phrase, typed in capitals with extra spaces, signs in canonical and removes nothing', async () => {
    const phrase = generatePhrase(24);
    const env = environment({ status: 'current', accountId: HELD, epoch: 2 }, async () => ({ ok: true, state: {} as never }));
    expect(await adoptNewPhrase(`  ${phrase.toUpperCase().replace(/ /g, '   ')} `, {}, env)).toEqual({ ok: true });
    expect(env.signIn).toHaveBeenCalledWith(phrase);
    expect(env.removeAccount).not.toHaveBeenCalled();
    expect(env.discardPendingChange).toHaveBeenCalled();
  });

  test.each([
    ['not a phrase', 'apple banana', { status: 'current', accountId: HELD, epoch: 2 }, 'invalid'],
    ['a published phrase', PUBLISHED, { status: 'current', accountId: HELD, epoch: 2 }, 'published'],
    ['no answer from the service', null, null, 'failed'],
    ['a phrase replaced in turn', null, { status: 'retired' }, 'replaced'],
    ['a deleted account', null, { status: 'deleted' }, 'replaced'],
    ['another account', null, { status: 'current', accountId: OTHER, epoch: 1 }, 'switch'],
    ['a phrase of no account yet', null, { status: 'unknown' }, 'switch'],
  ] as const)('%s stops before any sign-in: %s', async (_name, text, answer, reason) => {
    const env = environment(answer as ResolveAnswer | null);
    expect(await adoptNewPhrase(text ?? generatePhrase(), {}, env)).toMatchObject({ ok: false, reason });
    expect(env.signIn).not.toHaveBeenCalled();
    expect(env.removeAccount).not.toHaveBeenCalled();
  });

  test('a confirmed switch removes this device\'s account before signing in with the other', async () => {
    const order: string[] = [];
    const env = environment({ status: 'current', accountId: OTHER, epoch: 1 }, async () => {
      order.push('sign-in');
      return { ok: true, state: {} as never };
    });
    env.removeAccount.mockImplementation(async () => void order.push('remove'));
    expect(await adoptNewPhrase(generatePhrase(), { switchConfirmed: true }, env)).toEqual({ ok: true });
    expect(order).toEqual(['remove', 'sign-in']);
  });

  test('a sign-in that fails reports its error; one refused as replaced asks for the newest phrase', async () => {
    const current = { status: 'current', accountId: HELD, epoch: 3 } as const;
    const offline = environment(current, async () => ({ ok: false, error: 'Could not reach the server.' }));
    expect(await adoptNewPhrase(generatePhrase(), {}, offline)).toEqual({
      ok: false,
      reason: 'failed',
      error: 'Could not reach the server.',
    });
    expect(offline.discardPendingChange).not.toHaveBeenCalled();
    expect(await adoptNewPhrase(generatePhrase(), {}, environment(current, async () => ({ ok: false, error: 'x', phraseReplaced: true, replacedStatus: 'retired' })))).toEqual({
      ok: false,
      reason: 'replaced',
    });
  });
});
