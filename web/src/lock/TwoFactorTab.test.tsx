import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { MFA_TEXTS, MFA_UNAVAILABLE_STATUS, type MfaStatus } from '../devices/mfaStep';
import type { PasskeySlot } from '../devices/passkeySignIn';
import { TWO_FACTOR_TEXTS, type SetupOutcome, type TotpSetup } from '../devices/twoFactorSetup';
import i18n, { ensureLocaleLoaded } from '../i18n';
import type { SupabaseClient } from '@supabase/supabase-js';
import { LOGINS_CHANGE_NOT_CONFIRMED } from '../devices/accountLogins';
import { deriveSigningKey } from '../crypto/keys';
import { generatePhrase, phraseToSeed } from '../crypto/phrase';
import { BACKUP_KEY_FILE_NAME, TwoFactorTab, twoFactorServiceFor, type Authenticator, type TwoFactorService } from './TwoFactorTab';

const keyFiles = vi.hoisted(() => ({ written: [] as [string, string][], outcome: 'saved' as 'saved' | 'failed' | 'cancelled' }));
vi.mock('../onboarding/phraseFile', () => ({
  saveTextFile: async (name: string, text: string) => {
    keyFiles.written.push([name, text]);
    return keyFiles.outcome;
  },
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const SECRET = 'JBSWY3DPEHPK3PXPJBSWY3DP';
const SETUP: TotpSetup = {
  factorId: 'factor-1',
  secret: SECRET,
  uri: `otpauth://totp/Tessellarium%3AVault%20ab12cd34?secret=${SECRET}&issuer=Tessellarium`,
  accountLabel: 'Vault ab12cd34',
};
const ENROLLABLE: MfaStatus = { ...MFA_UNAVAILABLE_STATUS, available: true, setup_enabled: true, can_enroll: true, reason: 'ok' };

/** An account's service in memory: one authenticator at most, the code "123456", and a log of the consents asked. */
class FakeService implements TwoFactorService {
  factors: Authenticator[] = [];
  slots: PasskeySlot[] = [];
  consents: string[] = [];
  removal: { ok: true } | { ok: false; reason: 'not_found' | 'cancelled' | 'failed' } = { ok: true };
  status = async () => ({ ...ENROLLABLE, enrolled: this.factors.length > 0 });
  authenticators = async () => [...this.factors];
  begin = async () => SETUP;
  confirm = async (setup: TotpSetup, input: { backupKey: string; code: string }): Promise<SetupOutcome> => {
    if (input.backupKey.toUpperCase().replace(/\s+/g, '') !== setup.secret) return { ok: false, message: TWO_FACTOR_TEXTS.backupMismatch };
    if (!/^\d{6}$/.test(input.code)) return { ok: false, message: MFA_TEXTS.codeShape };
    this.consents.push('enroll-mfa');
    if (input.code !== '123456') return { ok: false, message: MFA_TEXTS.wrongCode };
    this.factors = [{ id: setup.factorId, name: 'Authenticator' }];
    return { ok: true, message: TWO_FACTOR_TEXTS.on };
  };
  remove = async (factorId: string): Promise<SetupOutcome> => {
    this.consents.push('unenroll-mfa');
    this.factors = this.factors.filter((factor) => factor.id !== factorId);
    return { ok: true, message: TWO_FACTOR_TEXTS.removed };
  };
  passkeys = async () => ({ ok: true, slots: [...this.slots] });
  removePasskey = async (credentialId: string) => {
    if (this.removal.ok) this.slots = this.slots.filter((slot) => slot.credentialId !== credentialId);
    return this.removal;
  };
}

let root: Root;
let host: HTMLDivElement;

async function settle(): Promise<void> {
  for (let round = 0; round < 5; round += 1) await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
}

async function render(service: TwoFactorService | null): Promise<void> {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<TwoFactorTab service={service} />));
  await settle();
}

function typeInto(selector: string, text: string): void {
  const element = host.querySelector<HTMLInputElement>(selector)!;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(element, text);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

async function click(selector: string): Promise<void> {
  await act(async () => host.querySelector<HTMLElement>(selector)!.click());
  await settle();
}

const text = (selector: string) => host.querySelector(selector)?.textContent ?? null;

describe('the two-factor tab', () => {
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  test('turns TOTP on through scan, saved key and confirmation, and off again', async () => {
    const service = new FakeService();
    await render(service);
    expect(host.querySelector('[data-two-factor-status]')?.getAttribute('data-two-factor-status')).toBe('off');
    expect(text('[data-two-factor]')).toContain('Turning on 2FA disconnects the browser extension and the command line');

    await click('[data-action="turn-on-2fa"]');
    expect(host.querySelector('[data-two-factor-step="scan"] svg[data-totp-qr] path')?.getAttribute('d')).toMatch(/^M/);
    expect(text('[data-two-factor-step="scan"] [data-totp-secret]')).toBe(SECRET);
    expect(text('[data-two-factor-step="scan"]')).toContain('Vault ab12cd34');
    await click('[data-action="next"]');

    // The backup key must be confirmed as saved before the last step.
    expect(host.querySelector<HTMLButtonElement>('[data-two-factor-step="save"] [data-action="next"]')!.disabled).toBe(true);
    await click('[data-backup-saved]');
    await click('[data-two-factor-step="save"] [data-action="next"]');

    const attempts: [string, string, string][] = [
      ['JBSWY3DPEHPK3PXPJBSWY3DQ', '123456', 'The backup key you typed does not match.'],
      [SECRET.toLowerCase(), '12345', 'Enter the 6-digit code.'],
      [SECRET, '654321', 'That code did not work. Try the newest code in your app.'],
    ];
    for (const [backupKey, code, error] of attempts) {
      await act(async () => {
        typeInto('[data-backup-key]', backupKey);
        typeInto('[data-totp-code]', code);
      });
      await click('[data-action="confirm-2fa"]');
      expect(text('[data-two-factor-error]')).toBe(error);
      expect(service.factors).toEqual([]);
    }
    await act(async () => typeInto('[data-totp-code]', '123456'));
    await click('[data-action="confirm-2fa"]');
    expect(text('[data-two-factor-notice]')).toBe('2FA is on. Your other devices may ask for a code.');
    expect(host.querySelector('[data-two-factor-status]')?.getAttribute('data-two-factor-status')).toBe('on');
    expect(host.querySelector('[data-two-factor-step]')).toBeNull();
    expect(host.querySelector('[data-action="turn-on-2fa"]')).toBeNull();

    await click('[data-action="remove-authenticator"]');
    expect(text('[data-two-factor-notice]')).toBe('Authenticator removed.');
    expect(host.querySelector('[data-two-factor-status]')?.getAttribute('data-two-factor-status')).toBe('off');
    expect(service.consents).toEqual(['enroll-mfa', 'enroll-mfa', 'unenroll-mfa']);
  });

  test('saves the backup key as a file, and says so when saving failed', async () => {
    await render(new FakeService());
    await click('[data-action="turn-on-2fa"]');
    await click('[data-action="next"]');
    keyFiles.written = [];
    keyFiles.outcome = 'saved';
    await click('[data-action="save-backup-key"]');
    expect(keyFiles.written).toEqual([[BACKUP_KEY_FILE_NAME, `Tessellarium two-factor backup key\n\nAccount: Vault ab12cd34\n\n${SECRET}\n`]]);
    expect(text('[data-two-factor-step="save"] [role="status"]')).toBe('Saved.');
    keyFiles.outcome = 'failed';
    await click('[data-action="save-backup-key"]');
    expect(text('[data-two-factor-step="save"] [role="alert"]')).toBe('Saving failed. Save it again, or copy the key.');
    // Saving does not stand in for the user's own confirmation.
    expect(host.querySelector<HTMLButtonElement>('[data-two-factor-step="save"] [data-action="next"]')!.disabled).toBe(true);
  });

  test('offers no enrolment when the service does not allow it, and a local vault only the reason', async () => {
    const service = new FakeService();
    service.status = async () => ({ ...ENROLLABLE, can_enroll: false });
    await render(service);
    expect(host.querySelector('[data-two-factor-status]')).not.toBeNull();
    expect(host.querySelector('[data-action="turn-on-2fa"]')).toBeNull();
    act(() => root.unmount());
    host.remove();

    await render(null);
    expect(host.querySelector('[data-two-factor-unavailable]')).not.toBeNull();
    expect(host.querySelector('[data-two-factor-status]')).toBeNull();
  });

  test('lists the sign-in passkeys with their kind and use, and removes one', async () => {
    const service = new FakeService();
    service.slots = [
      { credentialId: 'one', createdAt: '2026-03-01T10:00:00Z', lastUsedAt: null, current: true, wrapKind: 'prf', label: 'Laptop' },
      { credentialId: 'two', createdAt: '2026-01-05T10:00:00Z', lastUsedAt: '2026-02-01T10:00:00Z', current: false, wrapKind: 'pw-s1', label: '' },
    ];
    await render(service);
    const first = text('[data-passkey="one"]')!;
    expect(first).toContain('Laptop');
    expect(first).toContain('1-click');
    expect(first).toContain('Never used');
    expect(first).not.toContain('Made before your phrase changed');
    const second = text('[data-passkey="two"]')!;
    expect(second).toContain('With passkey password');
    expect(second).toContain('Last used ');
    expect(second).toContain('Made before your phrase changed. Remove it and add it again.');

    const outcomes: [typeof service.removal, string | null, string | null][] = [
      [{ ok: false, reason: 'cancelled' }, null, null],
      [{ ok: false, reason: 'not_found' }, 'This passkey was already removed.', null],
      [{ ok: false, reason: 'failed' }, 'The passkey could not be removed. Try again.', null],
      [{ ok: true }, null, 'Passkey removed.'],
    ];
    for (const [removal, error, notice] of outcomes) {
      service.removal = removal;
      await click('[data-passkey="two"] [data-action="remove-passkey"]');
      expect(text('[data-two-factor-error]')).toBe(error);
      expect(text('[data-two-factor-notice]')).toBe(notice);
    }
    expect(host.querySelector('[data-passkey="two"]')).toBeNull();
    expect(host.querySelector('[data-passkey="one"]')).not.toBeNull();
  });

  test('speaks the chosen language, messages of the service included', async () => {
    await ensureLocaleLoaded('de');
    await act(async () => void (await i18n.changeLanguage('de')));
    try {
      await render(new FakeService());
      await click('[data-action="turn-on-2fa"]');
      await click('[data-action="next"]');
      await click('[data-backup-saved]');
      await click('[data-two-factor-step="save"] [data-action="next"]');
      await act(async () => {
        typeInto('[data-backup-key]', 'WRONG');
        typeInto('[data-totp-code]', '123456');
      });
      await click('[data-action="confirm-2fa"]');
      expect(text('[data-two-factor-error]')).toBe('Der eingegebene Sicherungsschlüssel stimmt nicht überein.');
    } finally {
      await act(async () => void (await i18n.changeLanguage('en')));
    }
  });
});

describe('the signed-in account\'s two-factor service', () => {
  const token = ['e30', btoa(JSON.stringify({ session_id: 'session-1' })).replace(/=+$/, ''), 'sig'].join('.');

  function serviceClient(authorized: boolean) {
    const calls: string[] = [];
    let verified = false;
    const client = {
      auth: {
        getSession: async () => ({ data: { session: { access_token: token, user: { id: 'user-1' } } }, error: null }),
        mfa: {
          challengeAndVerify: async ({ factorId, code }: { factorId: string; code: string }) => {
            calls.push(`verify ${factorId} ${code}`);
            verified = true;
            return { data: {}, error: null };
          },
          listFactors: async () => ({ data: { totp: verified ? [{ id: SETUP.factorId, status: 'verified', friendly_name: 'Authenticator' }] : [] }, error: null }),
        },
      },
      functions: {
        invoke: async (name: string, { body }: { body: Record<string, unknown> }) => {
          calls.push(`${name} ${String(body.action)} ${String(body.operation)}`);
          if (body.action === 'nonce') return { data: { nonceId: 'nonce-1' }, error: null };
          return { data: { authorized, expires_at: new Date(Date.now() + 60_000).toISOString() }, error: null };
        },
      },
    };
    return { client: client as unknown as SupabaseClient, calls };
  }

  test.each([
    { authorized: true, outcome: { ok: true, message: TWO_FACTOR_TEXTS.on }, verifies: true },
    { authorized: false, outcome: { ok: false, message: LOGINS_CHANGE_NOT_CONFIRMED }, verifies: false },
  ])('turning TOTP on asks the account-logins consent before the code is verified (consent given: $authorized)', async ({ authorized, outcome, verifies }) => {
    const signing = await deriveSigningKey(phraseToSeed(generatePhrase()));
    const { client, calls } = serviceClient(authorized);
    const service = await twoFactorServiceFor(client, { pubkey: 'ab'.repeat(32), signingPrivateKey: signing.privateKey, encryptionKey: new Uint8Array(32) });
    expect(await service!.confirm(SETUP, { backupKey: SECRET, code: '123456' })).toEqual(outcome);
    expect(calls).toEqual([
      'account-logins nonce enroll-mfa',
      'account-logins authorize enroll-mfa',
      ...(verifies ? [`verify ${SETUP.factorId} 123456`] : []),
    ]);
  });
});
