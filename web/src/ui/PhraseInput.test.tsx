import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PhraseInput } from './PhraseInput';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const twelve = 'abandon ability able about above absent absorb abstract absurd abuse access accident';

async function mount(initial: string) {
  const host = document.createElement('div');
  document.body.append(host);
  let setValue!: (value: string) => void;
  function Host() {
    const [value, set] = useState(initial);
    setValue = set;
    return <PhraseInput value={value} onChange={set} />;
  }
  await act(async () => createRoot(host).render(<Host />));
  return { host, setValue: (value: string) => act(async () => setValue(value)) };
}

describe('PhraseInput', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] }));
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('shows the count and state of the words', async () => {
    const { host, setValue } = await mount(twelve);
    const status = () => host.querySelector('.zq-phrase-status')!;
    expect(status().textContent).toContain('12 words entered');
    expect(status().className).toContain('success');
    await setValue(`${twelve} about`);
    expect(status().className).toContain('neutral');
    await setValue('abandon abil ');
    expect(status().className).toContain('danger');
    expect(host.textContent).toContain('Invalid phrase. Check spelling and word order.');
    await setValue('abandon');
    expect(status().textContent).toContain('1 word entered');
  });

  it('masks the text and the chips until revealed, and the reveal ends after a minute', async () => {
    const { host } = await mount('abandon zoo');
    expect(host.querySelector('.zq-phrase-mask')!.textContent).toBe('••••••• •••');
    expect(host.querySelector('.zq-phrase-chips')!.textContent).not.toContain('abandon');
    await act(async () => (host.querySelector('.zq-phrase-controls button') as HTMLButtonElement).click());
    expect(host.querySelector('.zq-phrase-chips')!.textContent).toContain('abandon');
    expect(host.textContent).toContain('Hide phrase · 60s');
    await act(async () => vi.advanceTimersByTime(61_000));
    expect(host.querySelector('.zq-phrase-mask')).not.toBeNull();
  });

  it('clears an untouched phrase after two idle minutes', async () => {
    const { host } = await mount('abandon zoo');
    await act(async () => vi.advanceTimersByTime(119_000));
    expect((host.querySelector('textarea') as HTMLTextAreaElement).value).toBe('abandon zoo');
    await act(async () => vi.advanceTimersByTime(1_500));
    expect((host.querySelector('textarea') as HTMLTextAreaElement).value).toBe('');
    expect(host.textContent).toContain('Phrase cleared after 2 minutes of inactivity');
  });
});
