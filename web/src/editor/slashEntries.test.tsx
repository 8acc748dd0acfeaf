import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { mountEditor, unmountEditors } from './editorHarness';
import { SLASH_RECENT_KEY } from './slashItems';
import { KANBAN_SHAPE_KEY, nextFootnoteLabel, setTaskChip } from './slashCommands';
import { roundTrip } from './noteEditor';

beforeEach(() => {
  localStorage.removeItem(SLASH_RECENT_KEY);
  localStorage.removeItem(KANBAN_SHAPE_KEY);
});
afterEach(async () => {
  vi.useRealTimers();
  await unmountEditors();
});

describe('slash entries that insert blocks and notation', () => {
  withSealedTestDatabase();

  it.each([
    ['copy', 'Copy box', 'npm ci', '```copy\nnpm ci\n```'],
    ['columns', 'Columns', 'left', '> [!columns]+\n> > [!col]+ left\n>\n> > [!col]+'],
    ['footn', 'Footnote', 'A source.', 'Claim [^1]\n\n[^1]: A source.'],
  ])('"/%s" inserts a %s that writes its Markdown form', async (query, label, typed, written) => {
    const view = await mountEditor(query === 'footn' ? 'Claim' : '');
    await view.caretAtEnd();
    if (query === 'footn') await view.type(' ');
    await view.choose(query, label);
    await view.type(typed);
    expect(view.markdown()).toBe(written);
    expect(roundTrip(written)).toBe(written);
  });

  it('an empty copy box shows its own hint', async () => {
    const view = await mountEditor('');
    await view.choose('copy', 'Copy box');
    expect(view.host.querySelector('pre[data-placeholder]')?.getAttribute('data-placeholder')).toBe('Type or paste text to copy');
  });

  it('a footnote takes the next free number after the highest numbered label', async () => {
    expect(nextFootnoteLabel(new Set(['1', '3', 'note']))).toBe('4');
    expect(nextFootnoteLabel(new Set(['x']))).toBe('1');
    const view = await mountEditor('One[^2] two\n\n[^2]: Old.\n\n[^3]: Unused.');
    await act(async () => void view.editor.commands.setTextSelection(view.editor.state.doc.firstChild!.nodeSize - 1));
    await view.type(' ');
    await view.choose('footnote', 'Footnote');
    await view.type('New.');
    expect(view.markdown()).toBe('One[^2] two [^4]\n\n[^2]: Old.\n\n[^3]: Unused.\n\n[^4]: New.');
  });

  it('a new board takes the last chosen shape, colours and options, with the caret in its first card', async () => {
    localStorage.setItem(KANBAN_SHAPE_KEY, JSON.stringify({ count: 4, colors: ['red', 'blue', 'bogus', 'green'], checkboxes: true, syncDone: false }));
    const view = await mountEditor('');
    await view.choose('kanb', 'Kanban board');
    await view.type('Plan');
    const written = view.markdown();
    expect(written.split('\n').filter((line) => line.includes('[!'))).toEqual([
      '> [!kanban|check-nosync]+',
      '> > [!column|red]+ 📥 Backlog',
      '> > [!column|blue]+ 📝 To do',
      '> > [!column|yellow]+ ⏳ Doing',
      '> > [!column|green]+ ✅ Done',
    ]);
    expect(written).toContain('> > [!column|red]+ 📥 Backlog\n> > - [ ] Plan\n');
    expect(roundTrip(written)).toBe(written);
  });

  it('a board without a kept shape has three preset columns', async () => {
    localStorage.setItem(KANBAN_SHAPE_KEY, '{broken');
    const view = await mountEditor('');
    await view.choose('kanban', 'Kanban board');
    expect(view.markdown().match(/\[!column\|[a-z]+\]/g)).toEqual(['[!column|blue]', '[!column|yellow]', '[!column|green]']);
  });

  it.each([
    ['math', 'Mathematics', 'x^2', 'Area $x^2$'],
    ['block', 'Block mathematics', '\\int_0^1 f', 'Area\n\n$$\\int_0^1 f$$'],
  ])('"/%s" opens the source of a new %s formula; Enter writes it', async (query, label, source, written) => {
    const view = await mountEditor('Area');
    await view.caretAtEnd();
    await view.type(' ');
    await view.choose(query, label);
    await view.settle();
    const field = view.host.querySelector<HTMLInputElement | HTMLTextAreaElement>('.zq-math-source');
    expect(field).not.toBeNull();
    field!.value = source;
    await view.press('Enter', field!, { ctrlKey: label !== 'Mathematics' });
    expect(view.host.querySelector('.zq-math-source')).toBeNull();
    expect(view.markdown().replace('Area \n', 'Area\n')).toBe(written);
  });

  it('a formula closed empty or with Escape leaves nothing behind', async () => {
    const view = await mountEditor('Area');
    await view.caretAtEnd();
    await view.type(' ');
    await view.choose('math', 'Mathematics');
    await view.settle();
    await view.press('Escape', view.host.querySelector('.zq-math-source')!);
    expect(view.editor.state.doc.textContent).toBe('Area ');
    expect(view.markdown()).toBe('Area ');
  });
});

describe('slash entries that depend on the query or the line', () => {
  withSealedTestDatabase();

  it('the open menu shows each group once, in the menu\'s order', async () => {
    const view = await mountEditor('');
    await view.type('/');
    const headings = [...view.host.querySelectorAll('.zq-slash-menu .zq-editor-menu-group')].map((heading) => heading.textContent);
    expect(headings).toEqual(['Basic', 'Blocks', 'Insert', 'Notation']);
  });

  it('a date phrase offers that date first and inserts it', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 14, 10, 0));
    const view = await mountEditor('');
    await view.type('Due ');
    await view.choose('tomorrow', 'Date: Tuesday, December 15, 2026');
    expect(view.markdown()).toBe('Due 2026-12-15');
  });

  it('templates matching the query are offered and insert their text; the template entry opens the picker', async () => {
    const picked: string[] = [];
    const slashHooks = {
      templates: () => [
        { id: 't1', title: 'Meeting notes' },
        { id: 't2', title: 'Weekly review' },
      ],
      templateBody: async (id: string) => (id === 't1' ? '## Agenda\n\n- [ ] item' : ''),
      pickTemplate: () => picked.push('picker'),
    };
    const view = await mountEditor('', { slashHooks });
    await view.choose('meet', 'Meeting notes');
    await view.settle();
    expect(view.markdown()).toBe('## Agenda\n\n- [ ] item');
    await view.caretAtEnd();
    await view.type(' ');
    await view.choose('templ', 'Template');
    expect(picked).toEqual(['picker']);
  });

  it('on a task line the reminder and priority entries hand the task to the popover, which sets its chip', async () => {
    const requests: { kind: string; itemPos: number; current: string | null }[] = [];
    const view = await mountEditor('- [ ] Call Bob :p[3]\n\nplain', { slashHooks: { openTaskChip: (request) => requests.push(request) } });
    await act(async () => void view.editor.commands.setTextSelection(13));
    await view.type(' ');
    await view.choose('prio', 'Edit priority');
    expect(requests).toEqual([{ kind: 'priority', itemPos: 1, current: ':p[3]' }]);
    await act(async () => void setTaskChip(view.editor, 1, 'priority', ':p[1]'));
    await act(async () => void setTaskChip(view.editor, 1, 'reminder', ':remind[2026-12-20 09:00]'));
    expect(view.markdown()).toBe('- [ ] Call Bob :p[1] :remind[2026-12-20 09:00]\n\nplain');
    await act(async () => void setTaskChip(view.editor, 1, 'priority', null));
    expect(view.markdown()).toBe('- [ ] Call Bob :remind[2026-12-20 09:00]\n\nplain');
    // Off a task line the entries are not offered.
    await view.caretAtEnd();
    await view.type(' /remi');
    expect([...view.host.querySelectorAll('.zq-slash-menu [role="option"]')].map((option) => option.textContent)).not.toContain('Set reminder');
  });

  it.each([
    ['a valid reminder becomes its chip', '[ ] Buy stamps :remind[2026-12-16 00:31]', '- [ ] Buy stamps :remind[2026-12-16 00:31]', 1],
    ['an invalid one stays text', '[ ] Buy stamps :remind[2026-02-30 00:31]', '- [ ] Buy stamps :remind\\[2026-02-30 00:31\\]', 0],
  ])('typed out in full, %s', async (_name, typed, markdown, chips) => {
    const view = await mountEditor('');
    await view.caretAtEnd();
    await view.type(typed);
    expect(view.markdown()).toBe(markdown);
    expect(view.host.querySelectorAll('[data-type="taskReminder"]')).toHaveLength(chips);
  });
});
