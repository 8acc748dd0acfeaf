import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { ensureVaultLoaded } from '../i18n';
import { listReplacedCopies } from '../merge/replacedCopies';
import type { NoteRecord } from '../notes/noteRecord';
import { createNote, getNote } from '../notes/notesRepo';
import { item } from '../notesView/testItems';
import { parseTotpScan, type TotpScan } from './totp';
import { TotpAttachModal, type TotpAttachModalProps } from './TotpAttachModal';
import { attachTotpToLogin, createTotpLogin } from './TotpQrIntake';

withSealedTestDatabase();
// React runs effects and state updates inside act() only when told it is under test.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const scanOf = (text: string): TotpScan => {
  const result = parseTotpScan(text);
  if (!result.ok) throw new Error(result.reason);
  return result.value;
};
const SCANNED = scanOf('otpauth://totp/GitHub:ada?secret=JBSWY3DPEHPK3PXP&issuer=GitHub');
const OLD_KEY = 'otpauth://totp/GitHub:ada?secret=GEZDGNBVGY3TQOJQ&issuer=GitHub';

describe('writing a scanned key', () => {
  it('keeps the replaced key in the login history and leaves other members alone', async () => {
    const login = await createNote('GitHub', JSON.stringify({ username: 'ada', password: 'pw', totp: OLD_KEY, extra: 1 }), [], false, 'login');
    await attachTotpToLogin(login.id, SCANNED);
    expect(JSON.parse((await getNote(login.id))!.body)).toMatchObject({ username: 'ada', password: 'pw', totp: SCANNED.uri, extra: 1 });
    const copies = await listReplacedCopies(login.id);
    expect(copies.map((copy) => JSON.parse(copy.body).totp)).toEqual([OLD_KEY]);
  });

  it('keeps no copy when the login had no key', async () => {
    const login = await createNote('GitHub', JSON.stringify({ username: 'ada' }), [], false, 'login');
    await attachTotpToLogin(login.id, SCANNED);
    expect(await listReplacedCopies(login.id)).toEqual([]);
  });

  it('makes a new login with the account as username', async () => {
    const made = await createTotpLogin('GitHub', SCANNED);
    expect(made).toMatchObject({ type: 'login', title: 'GitHub' });
    expect(JSON.parse((await getNote(made.id))!.body)).toMatchObject({ username: 'ada', totp: SCANNED.uri });
  });
});

describe('TotpAttachModal', () => {
  let close = () => {};
  afterEach(() => close());

  async function mount(notes: NoteRecord[], overrides: Partial<TotpAttachModalProps> = {}) {
    await ensureVaultLoaded();
    const props: TotpAttachModalProps = {
      scanned: SCANNED, notes, isNoteLocked: () => false,
      onAttachExisting: vi.fn(() => Promise.resolve()), onCreateNew: vi.fn(() => Promise.resolve()), onClose: vi.fn(), ...overrides,
    };
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<TotpAttachModal {...props} />));
    close = () => {
      act(() => root.unmount());
      host.remove();
    };
    return props;
  }
  const saveButton = () => document.querySelector<HTMLButtonElement>('[data-testid="totp-attach-save"]')!;
  const pick = (id: string) => act(() => document.querySelector<HTMLInputElement>(`[data-login-id="${id}"] input`)!.click());

  it('warns before replacing a different key, and a failed save keeps the dialog open with the error', async () => {
    const withKey = item({ id: 'keyed', type: 'login', title: 'GitHub', body: JSON.stringify({ username: 'ada', totp: OLD_KEY }) });
    const failing = vi.fn(() => Promise.reject(new Error('disk full')));
    const props = await mount([withKey], { onAttachExisting: failing });
    // A login that has a key is suggested but not chosen for the person.
    expect(saveButton().disabled).toBe(true);
    pick('keyed');
    expect(document.querySelector('.zq-totp-attach [role="alert"]')?.textContent).toContain('This login already has a 2FA key');
    expect(saveButton().textContent).toBe('Replace 2FA key');
    await act(async () => saveButton().click());
    expect(failing).toHaveBeenCalledWith(withKey);
    expect(document.querySelector('.zq-vault-error')?.textContent).toBe('disk full');
    expect(document.querySelector('[data-testid="totp-attach-saved"]')).toBeNull();
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it('shows the live code and groups; with no logins it creates one titled by the issuer', async () => {
    const props = await mount([]);
    expect(document.querySelector('[data-testid="totp-attach-code"]')?.textContent).toMatch(/^\d{6}$/);
    expect(saveButton().textContent).toBe('Create new login');
    await act(async () => saveButton().click());
    expect(props.onCreateNew).toHaveBeenCalledWith('GitHub');
    expect(document.querySelector('[data-testid="totp-attach-saved"]')?.textContent).toBe('2FA code saved');
  });

  it('offers a filter above four logins and calls the rest "Choose a login" when none is suggested', async () => {
    const logins = ['Bank', 'Shop', 'Mail', 'Forum', 'Cloud'].map((title) => item({ type: 'login', title, body: '{}' }));
    await mount(logins);
    expect(document.querySelector('[data-group="others"] h3')?.textContent).toBe('Choose a login');
    const filter = document.querySelector<HTMLInputElement>('.zq-totp-filter')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    act(() => {
      setter.call(filter, 'sho');
      filter.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect([...document.querySelectorAll('[data-group="others"] li')].map((row) => row.textContent)).toEqual(['Shop']);
  });
});
