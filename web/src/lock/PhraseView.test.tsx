import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { generatePhrase } from '../crypto/phrase';
import { ensureLocaleLoaded } from '../i18n';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const saves = vi.hoisted(() => ({ text: vi.fn(), qr: vi.fn() }));
vi.mock('../onboarding/phraseFile', async (original) => ({ ...(await original<object>()), savePhraseFile: saves.text, savePhraseQr: saves.qr }));
const copied = vi.hoisted(() => vi.fn(async () => undefined));
vi.mock('../ui/copySecret', async (original) => ({ ...(await original<object>()), copySecret: copied }));
const { PhraseView } = await import('./PhraseView');

let root: Root;
let host: HTMLDivElement;

beforeEach(async () => {
  await ensureLocaleLoaded('en');
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  saves.text.mockReset();
  saves.qr.mockReset();
  copied.mockClear();
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

const find = (selector: string) => host.querySelector<HTMLElement>(selector);
const click = async (selector: string) => {
  await act(async () => find(selector)!.click());
};

describe('the phrase view', () => {
  test('a gated view shows the words for 60 seconds, counting down, then hides them and the QR', async () => {
    vi.useFakeTimers();
    const phrase = generatePhrase(24);
    act(() => root.render(<PhraseView phrase={phrase} gated hasPin />));
    expect(find('[data-phrase-words]')).toBeNull();
    expect(find('[data-phrase-hidden]')!.textContent).toContain('It hides itself again after a minute.');
    await click('[data-action="show-phrase"]');
    expect([...host.querySelectorAll('[data-phrase-words] li')].map((item) => item.textContent).join(' ')).toBe(phrase);
    await click('[data-action="toggle-qr"]');
    expect(find('[data-phrase-qr]')!.getAttribute('width')).toBe('240');
    await act(async () => vi.advanceTimersByTime(59_000));
    expect(find('[data-action="hide-phrase"]')!.textContent).toBe('Hide my phrase · 1s');
    expect(find('[data-phrase-qr]')).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1_000));
    expect(find('[data-phrase-words]')).toBeNull();
    expect(find('[data-phrase-qr]')).toBeNull();
    // Shown again, the QR starts hidden and the minute starts over.
    await click('[data-action="show-phrase"]');
    expect(find('[data-phrase-qr]')).toBeNull();
    expect(find('[data-action="hide-phrase"]')!.textContent).toBe('Hide my phrase · 60s');
  });

  test('a view that is not gated shows the words at once and never hides them by itself; a view without a PIN says so', async () => {
    vi.useFakeTimers();
    act(() => root.render(<PhraseView phrase={generatePhrase(12)} />));
    await act(async () => vi.advanceTimersByTime(120_000));
    expect(host.querySelectorAll('[data-phrase-words] li')).toHaveLength(12);
    act(() => root.render(<PhraseView phrase={generatePhrase(12)} gated key="gated" />));
    expect(find('[data-phrase-hidden]')!.textContent).toContain('Set a PIN to lock this screen for good.');
  });

  test('copy copies the phrase as a secret and says "Copied" for 1.5 seconds', async () => {
    vi.useFakeTimers();
    const phrase = generatePhrase(12);
    act(() => root.render(<PhraseView phrase={phrase} />));
    await click('[data-action="copy-phrase"]');
    expect(copied).toHaveBeenCalledWith(phrase);
    expect(find('[data-action="copy-phrase"]')!.textContent).toBe('Copied');
    await act(async () => vi.advanceTimersByTime(1_500));
    expect(find('[data-action="copy-phrase"]')!.textContent).toBe('Copy phrase');
  });

  test('a failed save marks its file until that file saves; a cancelled save changes no mark; the QR saves at its settings size', async () => {
    const phrase = generatePhrase(12);
    act(() => root.render(<PhraseView phrase={phrase} />));
    await click('[data-action="toggle-qr"]');
    saves.text.mockResolvedValueOnce('failed');
    await click('[data-action="download-txt"]');
    expect(find('[data-action="download-txt"]')!.dataset.saveFailed).toBe('true');
    expect(find('[data-phrase-save-failed]')).not.toBeNull();
    saves.qr.mockResolvedValueOnce('cancelled');
    await click('[data-action="save-qr"]');
    expect(saves.qr).toHaveBeenCalledWith(phrase, undefined, 180);
    expect(find('[data-action="save-qr"]')!.dataset.saveFailed).toBeUndefined();
    expect(find('[data-action="download-txt"]')!.dataset.saveFailed).toBe('true');
    saves.text.mockResolvedValueOnce('saved');
    await click('[data-action="download-txt"]');
    expect(find('[data-action="download-txt"]')!.dataset.saveFailed).toBeUndefined();
    expect(find('[data-phrase-save-failed]')).toBeNull();
  });
});
