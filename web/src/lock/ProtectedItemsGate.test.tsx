import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetAuthEnvironment } from '../authStorage/environment';
import { buildPinVerifier, clearPinState, resetPinModuleState, storePinVerifier } from '../authStorage/pin';
import { installFakes } from '../authStorage/testFixture';
import { passGateFor, pinGate } from '../notesView/pinGate';
import { ProtectedItemsGate } from './ProtectedItemsGate';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fakes: ReturnType<typeof installFakes>;
let verifier: Awaited<ReturnType<typeof buildPinVerifier>>;
let root: Root;

beforeEach(async () => {
  localStorage.clear();
  resetPinModuleState();
  fakes = installFakes();
  verifier ??= await buildPinVerifier('4826');
  storePinVerifier(verifier);
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<ProtectedItemsGate />));
});

afterEach(async () => {
  await act(async () => root.unmount());
  document.body.innerHTML = '';
  resetAuthEnvironment();
});

async function settle() {
  for (let round = 0; round < 800; round += 1) {
    await act(async () => void (await new Promise((resolve) => setTimeout(resolve, 25))));
    if (document.querySelector('form')?.getAttribute('aria-busy') !== 'true') return;
  }
  throw new Error('the prompt stayed busy');
}

async function type(value: string) {
  const input = document.querySelector<HTMLInputElement>('.pin-gate input')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await settle();
}

const protectedItem = [{ pinProtected: 1 }];

describe('the PIN gate in front of protected items', () => {
  it('asks for the PIN, refuses a wrong one, then opens and stays open for the PIN timeout', async () => {
    expect(pinGate().isUnlocked()).toBe(false);
    let answer: boolean | null = null;
    await act(async () => void passGateFor(protectedItem, 'delete').then((passed) => (answer = passed)));
    expect(document.body.textContent).toContain('PIN required');
    await type('1111');
    expect(document.body.textContent).toContain('Incorrect PIN. Try again.');
    expect(answer).toBeNull();
    await type('4826');
    expect(answer).toBe(true);
    expect(document.querySelector('.pin-gate')).toBeNull();

    // Inside the window nothing is asked; past the timeout (5 minutes by default) it asks again.
    expect(await passGateFor(protectedItem, 'unlock')).toBe(true);
    fakes.clock.advance(5 * 60_000 + 1_000);
    expect(pinGate().isUnlocked()).toBe(false);
  });

  it('answers no when the prompt is cancelled, and every waiting question gets the answer', async () => {
    const answers: boolean[] = [];
    await act(async () => {
      void pinGate().ask('unlock').then((passed) => answers.push(passed));
      void pinGate().ask('delete').then((passed) => answers.push(passed));
    });
    expect(document.querySelectorAll('.pin-gate')).toHaveLength(1);
    await act(async () => document.querySelector<HTMLButtonElement>('.pin-gate-actions button[type="button"]')!.click());
    expect(answers).toEqual([false, false]);
    expect(document.querySelector('.pin-gate')).toBeNull();
  });

  it('lets protected items through on a device without a PIN, and items without protection always', async () => {
    expect(await passGateFor([{ pinProtected: 0 }], 'delete')).toBe(true);
    clearPinState();
    expect(pinGate().isUnlocked()).toBe(true);
    expect(await passGateFor(protectedItem, 'delete')).toBe(true);
    expect(document.querySelector('.pin-gate')).toBeNull();
  });
});
