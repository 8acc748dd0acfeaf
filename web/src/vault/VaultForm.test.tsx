import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { randomBytes } from '../crypto/random';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { installVersionQueueHooks, queueNoteVersion } from '../editor/versionQueue';
import { openQueuedVersions } from '../editor/versionQueue.testing';
import { createNote, getNote, updateNote } from '../notes/notesRepo';
import { createCaptureBlock } from '../desktop/captureBlock';
import { memoryStore, recordingInvoke } from '../desktop/testing';
import { registerCaptureShield } from '../ui/captureShield';
import { item } from '../notesView/testItems';
import { VaultForm } from './VaultForm';

// The form over a desktop capture block: what the host hears while secrets are on screen.
function mount(body: string, type: string) {
  const { invoke, calls } = recordingInvoke();
  const block = createCaptureBlock({ invoke, store: memoryStore() });
  const unregister = registerCaptureShield(() => {
    const end = block.shield();
    return () => void end();
  });
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<VaultForm item={item({ type, body })} onChanged={() => undefined} />));
  const sent = () => calls.filter((call) => call.command === 'set_capture_block').map((call) => call.args?.enabled);
  const close = () => {
    act(() => root.unmount());
    host.remove();
    unregister();
  };
  return { host, sent, close };
}

const click = (element: Element | null | undefined) => act(() => (element as HTMLElement).click());

describe('vault form capture shield', () => {
  let close = () => {};
  afterEach(() => close());

  it('blocks capture while a Wi-Fi code with a password is shown, and not for an open network', async () => {
    const form = mount(JSON.stringify({ ssid: 'Home', password: 'pw', security: 'WPA2' }), 'wifi');
    close = form.close;
    await expect.poll(() => form.host.querySelector('.zq-wifi-qr button')).not.toBeNull();
    expect(form.host.querySelector('.zq-wifi-qr svg')).toBeNull();
    click(form.host.querySelector('.zq-wifi-qr button'));
    expect(form.host.querySelector('.zq-wifi-qr svg path')).not.toBeNull();
    await expect.poll(form.sent).toEqual([true]);
    click(form.host.querySelector('.zq-wifi-qr button'));
    await expect.poll(form.sent).toEqual([true, false]);
    form.close();

    const open = mount(JSON.stringify({ ssid: 'Cafe', security: 'none' }), 'wifi');
    close = open.close;
    await expect.poll(() => open.host.querySelector('.zq-wifi-qr svg')).not.toBeNull();
    expect(open.sent()).toEqual([]);
  });

  it('blocks capture while a revealed password shows and lifts it when the form closes', async () => {
    const form = mount(JSON.stringify({ username: 'ada', password: 'hunter2' }), 'login');
    close = form.close;
    await expect.poll(() => form.host.querySelector('[data-field="password"] button')).not.toBeNull();
    expect(form.sent()).toEqual([]);
    click(form.host.querySelector('[data-field="password"] button'));
    expect((form.host.querySelector('[data-field="password"] input') as HTMLInputElement).type).toBe('text');
    await expect.poll(form.sent).toEqual([true]);
    form.close();
    close = () => {};
    await expect.poll(form.sent).toEqual([true, false]);
  });
});

describe('restoring an earlier version of a vault item', () => {
  withSealedTestDatabase();
  let syncKey: Uint8Array | null = null;
  beforeEach(() => {
    syncKey = randomBytes(32);
    installVersionQueueHooks({ syncKey: () => syncKey });
  });
  let close = () => {};
  afterEach(() => close());

  const input = (host: HTMLElement, key: string) => host.querySelector(`[data-field="${key}"] input`) as HTMLInputElement;
  const type = (element: HTMLInputElement, value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(element, value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });

  it('puts the old body back in the store and the open form, keeping what the form still held as a version', async () => {
    const old = JSON.stringify({ username: 'ada', password: 'old-pass', foo: 'kept' });
    const note = await createNote('Bank', old, [], false, 'login');
    await queueNoteVersion({ noteId: note.id, title: 'Bank', body: old, tags: [], hash: 'h-old', at: '2026-01-01T00:00:00.000Z' }, { type: 'login' });
    await updateNote(note.id, { body: JSON.stringify({ username: 'ada', password: 'new-pass' }) });

    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const stored = (await getNote(note.id))!;
    act(() => root.render(<VaultForm item={stored} onChanged={() => undefined} />));
    close = () => {
      act(() => root.unmount());
      host.remove();
    };
    await expect.poll(() => input(host, 'username')).not.toBeNull();
    click(host.querySelector('.zq-vault-history-open'));
    await expect.poll(() => host.querySelector('.zq-vault-restore')).not.toBeNull();
    // An edit still waiting for its save when the restore starts.
    type(input(host, 'username'), 'ada.typed');
    click(host.querySelector('.zq-vault-restore'));

    await expect.poll(async () => JSON.parse((await getNote(note.id))!.body)).toEqual({ username: 'ada', password: 'old-pass', foo: 'kept' });
    await expect.poll(() => input(host, 'username').value).toBe('ada');
    expect(input(host, 'password').value).toBe('old-pass');
    expect(host.querySelector('.zq-vault-history [role="status"]')?.textContent).toMatch(/Restored/);
    const kept = (await openQueuedVersions(syncKey!)).map((version) => JSON.parse(version.body) as Record<string, string>);
    expect(kept.map((body) => [body.username, body.password])).toContainEqual(['ada.typed', 'new-pass']);

    // Typing after the restore writes over the restored body, not over the one it replaced.
    type(input(host, 'password'), 'after');
    await expect.poll(async () => JSON.parse((await getNote(note.id))!.body)).toMatchObject({ username: 'ada', password: 'after', foo: 'kept' });
  });
});

describe('contact sections in the contact form', () => {
  withSealedTestDatabase();
  let close = () => {};
  afterEach(() => close());

  it('adds a section with a title and a yes/no field that starts at no, and masks a hidden field until shown', async () => {
    const note = await createNote('Ada', JSON.stringify({ first: 'Ada', kept: { a: 1 } }), [], false, 'contact');
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const stored = (await getNote(note.id))!;
    act(() => root.render(<VaultForm item={stored} onChanged={() => undefined} />));
    close = () => {
      act(() => root.unmount());
      host.remove();
    };
    await expect.poll(() => host.querySelector('.zq-contact-section-add')).not.toBeNull();
    click(host.querySelector('.zq-contact-section-add'));
    const section = () => host.querySelector('.zq-contact-section') as HTMLElement;
    const setValue = (element: Element, value: string) =>
      act(() => {
        const proto = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
        Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(element, value);
        element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
      });
    setValue(section().querySelector('.zq-contact-section-title')!, 'Club');
    setValue(section().querySelector('.zq-vault-custom-add select')!, 'yesno');
    click(section().querySelector('.zq-vault-custom-add button'));
    setValue(section().querySelector('.zq-vault-custom-add select')!, 'hidden');
    click(section().querySelector('.zq-vault-custom-add button'));
    const rows = () => [...section().querySelectorAll('.zq-vault-custom-row')];
    setValue(rows()[2]!.querySelector('input[aria-label="Value"]')!, '4711');
    expect((rows()[2]!.querySelector('input[aria-label="Value"]') as HTMLInputElement).type).toBe('password');

    await expect.poll(async () => JSON.parse((await getNote(note.id))!.body).sections?.[0]?.fields?.length).toBe(3);
    const body = JSON.parse((await getNote(note.id))!.body);
    expect(body.kept).toEqual({ a: 1 });
    expect(body.sections[0].title).toBe('Club');
    expect(body.sections[0].fields.map((entry: { type: string; value: string }) => [entry.type, entry.value])).toEqual([['text', ''], ['yesno', 'no'], ['hidden', '4711']]);

    click(section().querySelector('.zq-contact-section-head button'));
    await expect.poll(async () => 'sections' in JSON.parse((await getNote(note.id))!.body)).toBe(false);
  });
});

describe('contact details and identities made contacts', () => {
  withSealedTestDatabase();
  let close = () => {};
  afterEach(() => {
    close();
    vi.restoreAllMocks();
  });
  const render = (stored: Parameters<typeof VaultForm>[0]['item']) => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<VaultForm item={stored} onChanged={() => undefined} />));
    close = () => {
      act(() => root.unmount());
      host.remove();
    };
    return host;
  };

  it('calls and messages only the dialable part of a hostile phone value, and names dates by month', async () => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const host = render(item({ type: 'contact', body: JSON.stringify({
      first: 'Ada', phones: [{ label: 'mobile', value: 'javascript:alert(1)//\u0000 +44 (20) 7946-0000#' }],
      dates: [{ label: 'birthday', value: '--02-29' }, { label: 'anniversary', value: '20010601' }, { label: 'bad', value: 'soon' }],
    }) }));
    await expect.poll(() => host.querySelector('[data-phone-link="tel"]')).not.toBeNull();
    click(host.querySelector('[data-phone-link="tel"]'));
    click(host.querySelector('[data-phone-link="sms"]'));
    expect(opened.mock.calls.map((call) => call[0])).toEqual(['tel:1+442079460000%23', 'sms:1+442079460000%23']);
    const dates = [...host.querySelectorAll('.zq-contact-dates dt, .zq-contact-dates dd')].map((node) => node.textContent);
    expect(dates).toHaveLength(4);
    expect(dates[0]).toBe('Birthday');
    expect(dates[1]).toMatch(/^(?=.*February)(?=.*29)\D*29\D*$/);
    expect(dates[2]).toBe('anniversary');
    expect(dates[3]).toMatch(/June/);
    expect(dates[3]).toMatch(/2001/);
  });

  it('shows no call buttons for a phone with nothing to dial', async () => {
    const host = render(item({ type: 'contact', body: JSON.stringify({ first: 'Ada', phones: [{ label: 'mobile', value: 'ask at reception' }], org: 'Engines' }) }));
    await expect.poll(() => host.querySelector('.zq-vault-fields')).not.toBeNull();
    expect(host.querySelector('[data-phone-link]')).toBeNull();
  });
});
