import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { ensureVaultLoaded } from '../i18n';
import { VaultVersionPreview } from './VaultVersionPreview';

describe('an earlier version of a vault item', () => {
  let close = () => {};
  afterEach(() => close());

  it('lists its fields with secrets and notes masked until shown, custom fields included, and leaves empty ones out', async () => {
    await ensureVaultLoaded();
    const body = JSON.stringify({
      url: 'bank.example', username: 'ada', password: 'hunter2', totp: 'JBSWY3DPEHPK3PXP', notes: 'pin is 1234',
      login: { fields: [{ id: 'f1', label: 'Branch', value: 'Soho', type: 'text' }] },
    });
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<VaultVersionPreview version={{ body }} type="login" />));
    close = () => {
      act(() => root.unmount());
      host.remove();
    };
    const value = (key: string) => host.querySelector(`[data-version-field="${key}"] .zq-vault-version-value`)?.textContent;
    expect([value('url'), value('username'), value('password'), value('totp'), value('notes'), value('custom:f1')]).toEqual(['bank.example', 'ada', '••••••••', '••••••••', '••••••••', 'Soho']);
    expect(host.textContent).not.toContain('hunter2');
    act(() => (host.querySelector('[data-version-field="password"] button') as HTMLButtonElement).click());
    expect(value('password')).toBe('hunter2');
    expect(value('notes')).toBe('••••••••');
    expect(host.querySelector('[data-version-field="cardNumber"]')).toBeNull();
  });
});
