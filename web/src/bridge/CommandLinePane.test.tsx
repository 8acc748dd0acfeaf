import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n, { ensureLocaleLoaded } from '../i18n';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const invoke = vi.fn();
vi.mock('../platform/platform', async (original) => ({ ...(await original<object>()), isDesktop: () => true }));
vi.mock('../platform/nativeShell', async (original) => ({ ...(await original<object>()), invoke: (...args: unknown[]) => invoke(...args) }));
vi.mock('./bridgeSession', async (original) => ({ ...(await original<object>()), bridgeAvailable: () => false }));
const { CommandLinePane } = await import('./CommandLinePane');

let root: Root;
let host: HTMLDivElement;

async function until(check: () => boolean): Promise<void> {
  for (let attempt = 0; attempt < 500 && !check(); attempt += 1) await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
  expect(check()).toBe(true);
}

const notInstalled = { installed: false, command: '/home/a/.local/bin/tessellarium', onPath: false, pathLine: 'export PATH="$HOME/.local/bin:$PATH"' };

describe('the command-line pane in the chosen language', () => {
  beforeEach(async () => {
    invoke.mockReset();
    invoke.mockImplementation(async (command: string) => {
      if (command === 'cli_status') return notInstalled;
      throw 'not_ours';
    });
    await ensureLocaleLoaded('de');
    await act(async () => void (await i18n.changeLanguage('de')));
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(async () => {
    act(() => root.unmount());
    host.remove();
    await act(async () => void (await i18n.changeLanguage('en')));
  });

  it('words the install step, its refusal and the examples in German, keeping the link and the PATH line', async () => {
    act(() => root.render(<CommandLinePane onClose={() => {}} />));
    await until(() => document.querySelector('[data-install-cli]') !== null);
    const pane = document.querySelector('[data-command-line-pane]')!;
    expect(document.querySelector('[data-install-cli]')!.textContent).toBe('Installieren');
    expect(pane.querySelector('[data-path-hint]')!.textContent).toBe(`Füge den Befehl zu deinem PATH hinzu: ${notInstalled.pathLine}`);
    const link = pane.querySelector<HTMLAnchorElement>('a[href="https://nodejs.org/en/download"]')!;
    expect(link.textContent).toBe('Node.js');
    expect(link.parentElement!.textContent).toBe('Benötigt Node.js 20 oder neuer.');
    expect(pane.querySelector('h3')!.textContent).toBe('Beispiele');
    expect(pane.querySelector('[data-examples] button')!.textContent).toBe('Kopieren');

    await act(async () => document.querySelector<HTMLButtonElement>('[data-install-cli]')!.click());
    await until(() => document.querySelector('[data-install-message]') !== null);
    expect(document.querySelector('[data-install-message]')!.textContent).toBe(
      `${notInstalled.command} existiert bereits und stammt nicht von Tessellarium. Entferne es und installiere dann erneut.`,
    );
  });
});
