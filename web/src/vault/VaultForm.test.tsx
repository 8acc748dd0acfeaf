import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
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
