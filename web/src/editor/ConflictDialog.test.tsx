import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { ConflictDialogHost } from './ConflictDialog';
import { askConflictChoice, currentConflict, type ConflictChoice, type SyncConflict } from './syncConflicts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

const conflict = (noteId: string, serverTitle: string): SyncConflict => ({
  noteId,
  local: { title: '', body: 'mine', editedAt: '2026-03-01T10:00:00.000Z' },
  server: { title: serverTitle, body: 'theirs', editedAt: '2026-03-02T10:00:00.000Z' },
});

function mountHost() {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<ConflictDialogHost />));
}

const dialog = () => document.querySelector<HTMLElement>('.zq-conflict-dialog');
const button = (label: string) => [...document.querySelectorAll('button')].find((candidate) => candidate.textContent === label)!;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the sync conflict dialog', () => {
  it.each([
    ['Use mine', 'local'],
    ['Use newer', 'server'],
    ['Keep both', 'both'],
  ])('"%s" answers %s and closes', async (label, choice) => {
    mountHost();
    const answer = askConflictChoice(conflict('n1', 'Plans'));
    await act(async () => undefined);
    expect(dialog()!.querySelector('.zq-conflict-server')!.textContent).toContain('Plans');
    // The local version sits behind the expander, shown with the untitled name.
    expect(dialog()!.querySelector('details.zq-conflict-local')!.textContent).toContain('Untitled');
    act(() => button(label).click());
    await expect(answer).resolves.toBe(choice as ConflictChoice);
    expect(dialog()).toBeNull();
    expect(currentConflict()).toBeNull();
  });

  it('asks one question at a time, and a newer question about the same note takes the place of the first', async () => {
    mountHost();
    const first = askConflictChoice(conflict('a', 'First'));
    const other = askConflictChoice(conflict('b', 'Other'));
    const again = askConflictChoice(conflict('a', 'First, later'));
    await act(async () => undefined);
    expect(document.querySelectorAll('.zq-conflict-dialog')).toHaveLength(1);
    expect(dialog()!.textContent).toContain('First, later');
    act(() => button('Keep both').click());
    await expect(first).resolves.toBe('both');
    await expect(again).resolves.toBe('both');
    expect(dialog()!.textContent).toContain('Other');
    act(() => button('Use newer').click());
    await expect(other).resolves.toBe('server');
  });
});
