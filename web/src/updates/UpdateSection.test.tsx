import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { UpdateState } from './updateController';
import { UpdateSectionView } from './UpdateSection';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

function shown(state: UpdateState) {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<UpdateSectionView state={state} />));
  const buttons = [...host.querySelectorAll('button')].map((button) => `${button.textContent}${button.disabled ? ' (disabled)' : ''}`);
  return { text: host.textContent?.replace(/\s+/g, ' ').trim() ?? '', buttons };
}

describe("the About pane's update section", () => {
  it.each<[string, UpdateState, string, string[]]>([
    ['idle', { phase: 'idle' }, 'Check for updates', ['Check for updates']],
    ['checking', { phase: 'checking' }, 'Checking for updates...', ['Check for updates (disabled)']],
    ['up to date', { phase: 'upToDate' }, 'You are up to date.', ['Check for updates']],
    ['downloading', { phase: 'downloading', version: '1.2.0', progress: 0.4 }, 'Downloading v1.2.0...', ['Check for updates (disabled)']],
    ['restarting', { phase: 'restarting', version: '1.2.0' }, 'Restarting to install update...', ['Check for updates (disabled)']],
    ['a restart offer', { phase: 'ready', update: { version: '1.2.0', mode: 'restart' } }, 'Update available', ['Changelog', 'Restart']],
    ['a required download', { phase: 'ready', update: { version: '1.2.0', mode: 'download', required: true } }, 'Update required', ['Download']],
    ['a Scoop offer', { phase: 'ready', update: { version: '1.2.0', mode: 'scoop' } }, 'v1.2.0', ['Changelog', 'Copy command']],
    ['a failed check', { phase: 'error', stage: 'check' }, 'Could not check for updates. Check your connection and try again.', ['Try again', 'Download']],
    ['a failed download', { phase: 'error', version: '1.2.0', stage: 'download' }, 'Could not download v1.2.0. Try again or download it from the website.', ['Try again', 'Download']],
    ['a failed install', { phase: 'error', version: '1.2.0', stage: 'install' }, 'Could not finish updating to v1.2.0. Try again or download it from the website.', ['Try again', 'Download']],
    ['a failed install of no known version', { phase: 'error', stage: 'install' }, 'Could not check for updates.', ['Try again', 'Download']],
  ])('%s', (_case, state, text, buttons) => {
    const view = shown(state);
    expect(view.text).toContain(text);
    expect(view.buttons).toEqual(buttons);
  });
});
