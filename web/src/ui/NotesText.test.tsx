import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NotesText, registerExternalLinkOpener, registerNotesRenderer } from './NotesText';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function mount(node: React.ReactNode) {
  const host = document.createElement('div');
  document.body.append(host);
  await act(async () => createRoot(host).render(node));
  await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
  return host;
}

describe('NotesText', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('shows plain text with wiki links that call the handler', async () => {
    const onNoteLink = vi.fn();
    const host = await mount(<NotesText text={'line one\nsee [[Plans/Trip|the trip]]'} onNoteLink={onNoteLink} />);
    expect(host.textContent).toBe('line one\nsee the trip');
    await act(async () => host.querySelector('button')!.click());
    expect(onNoteLink).toHaveBeenCalledWith('Plans/Trip');
  });

  it('renders through the registered renderer and routes note links and other links', async () => {
    const open = vi.fn();
    registerExternalLinkOpener(open);
    registerNotesRenderer(async () => ({
      renderMarkdownSafe: (text) => `<p>${text}</p>`,
      renderMarkdownWithNoteLinks: () => '<p><span data-note-link="n1">Note</span> <a href="https://example.org">site</a> <a href="#">self</a></p>',
      keepBlankLines: (text) => text,
    }));
    const onNoteLink = vi.fn();
    const host = await mount(<NotesText text="x" rendered onNoteLink={onNoteLink} />);
    await act(async () => (host.querySelector('[data-note-link]') as HTMLElement).click());
    expect(onNoteLink).toHaveBeenCalledWith('n1');
    await act(async () => (host.querySelector('a[href^="https"]') as HTMLElement).click());
    expect(open).toHaveBeenCalledWith('https://example.org');
    await act(async () => (host.querySelector('a[href="#"]') as HTMLElement).click());
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('keeps the plain text when the renderer cannot load', async () => {
    registerNotesRenderer(() => Promise.reject(new Error('chunk')));
    const host = await mount(<NotesText text="plain **text**" rendered />);
    expect(host.textContent).toBe('plain **text**');
  });
});
