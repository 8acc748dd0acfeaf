import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { findHelpArticle, forgetHelpIndexes, helpIndex } from './helpIndex';
import { HelpQuestions } from './HelpQuestions';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => forgetHelpIndexes());

async function mounted(surface: string) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<HelpQuestions surface={surface} columns={2} />));
  // The component asked for the same cached load; once it settles the links are drawn.
  await act(async () => void (await helpIndex('en')));
  return {
    host,
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

describe('HelpQuestions', () => {
  it('shows each topic as its question, marked with the topic, opening the help centre page in the browser', async () => {
    const open = vi.spyOn(globalThis, 'open').mockReturnValue(null);
    const { host, unmount } = await mounted('restore');
    const links = [...host.querySelectorAll('a')];
    expect(links.map((link) => link.getAttribute('data-zq-vedud-help'))).toEqual(['restore-backup', 'backup-strategy']);
    expect(links.map((link) => new URL(link.href).pathname)).toEqual(['/help/restore-backup', '/help/backup-strategy']);
    const english = await helpIndex('en');
    expect(links.map((link) => link.textContent)).toEqual(['restore-backup', 'backup-strategy'].map((id) => findHelpArticle(english, id)!.question));
    await act(async () => links[0]!.click());
    expect(open).toHaveBeenCalledWith(links[0]!.href, '_blank', 'noopener,noreferrer');
    open.mockRestore();
    unmount();
  });

  it('renders nothing for a surface it does not know', async () => {
    const { host, unmount } = await mounted('nowhere');
    expect(host.innerHTML).toBe('');
    unmount();
  });
});
