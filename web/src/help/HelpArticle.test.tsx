import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { HelpArticle, paragraphKind } from './HelpArticle';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('paragraphKind', () => {
  it.each([
    ['`tessellarium mcp`', { kind: 'code', code: 'tessellarium mcp' }],
    ['[example.gpx](/help/gpx-track-example.gpx)', { kind: 'file', label: 'example.gpx', href: '/help/gpx-track-example.gpx' }],
    ['![A screen](/help/shot.png)', { kind: 'file', label: 'A screen', href: '/help/shot.png' }],
    ['[Restoring](/help/restore-backup)', { kind: 'text', text: '[Restoring](/help/restore-backup)' }],
    ['[archive](/x.toolongext9)', { kind: 'text', text: '[archive](/x.toolongext9)' }],
    ['- one\n- **two**', { kind: 'list', items: ['one', '**two**'] }],
    ['Run `this` now.', { kind: 'text', text: 'Run `this` now.' }],
  ])('%j', (paragraph, shape) => expect(paragraphKind(paragraph)).toEqual(shape));
});

describe('HelpArticle', () => {
  it('opens links to answers in place and every other link in the browser, marked as external', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const onArticle = vi.fn();
    const open = vi.spyOn(globalThis, 'open').mockReturnValue(null);
    const article = { id: 'a', group: 'Group', question: 'Q?', paragraphs: ['See [restoring](/de/help/restore-backup) or [the site](https://example.org/page).'] };
    await act(async () => root.render(<HelpArticle article={article} onArticle={onArticle} onBack={() => {}} />));
    const [inPlace, outside] = [...host.querySelectorAll('a')];
    await act(async () => inPlace!.click());
    expect(onArticle).toHaveBeenCalledWith('restore-backup');
    expect(open).not.toHaveBeenCalled();
    expect(inPlace!.querySelector('[data-external]')).toBeNull();
    await act(async () => outside!.click());
    expect(open).toHaveBeenCalledWith('https://example.org/page', '_blank', 'noopener,noreferrer');
    expect(outside!.querySelector('[data-external]')).not.toBeNull();
    open.mockRestore();
    act(() => root.unmount());
    host.remove();
  });
});
