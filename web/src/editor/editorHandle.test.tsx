import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NodeSelection } from '@tiptap/pm/state';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { parseQueryTerms } from '../textMatching';
import { mountEditor, unmountEditors } from './editorHarness';
import { fillEditorSlots, resetEditorSlots } from './editorSlots';
import { FLASH_CLASS, FLASH_MS } from './editorNavigation';
import { headingAnchors } from './headingAnchors';
import { searchHighlightKey } from './findReplace';
import { searchTermRanges } from './searchTerms';
import { corpus } from '../../../bench/editor/corpus';

const PICTURE_ID = '0a0a0a0a-1111-2222-3333-444444444444';
const FILE_ID = '0b0b0b0b-1111-2222-3333-444444444444';
const MEDIA_NOTE = `Intro\n\n![cat](zq:img/${PICTURE_ID})\n\n[report.pdf|11 B|application/pdf](zq:file/${FILE_ID})\n\nEnd`;

afterEach(async () => {
  vi.useRealTimers();
  await unmountEditors();
  resetEditorSlots();
});

type Mounted = Awaited<ReturnType<typeof mountEditor>>;

/** Runs a handle call the way a click would, with React's updates applied, and gives its answer. */
function acted<T>(call: () => T): T {
  let answer: T | undefined;
  act(() => void (answer = call()));
  return answer as T;
}

/** The texts of the places marked by the search highlight, in document order. */
const marked = (view: Mounted) => [...view.host.querySelectorAll('.zq-search-term')].map((element) => element.textContent);

describe('the editor handle: going to files and headings', () => {
  withSealedTestDatabase();

  it('selects, scrolls to and flashes the picture or attachment a UUID names, and the flash ends', async () => {
    const view = await mountEditor(MEDIA_NOTE);
    vi.useFakeTimers();
    for (const [uuid, type] of [
      [PICTURE_ID.toUpperCase(), 'image'],
      [FILE_ID, 'attachment'],
    ] as const) {
      expect(acted(() => view.handle.scrollToFile(uuid))).toBe(true);
      const selection = view.editor.state.selection;
      expect(selection).toBeInstanceOf(NodeSelection);
      expect((selection as NodeSelection).node.type.name).toBe(type);
      expect((view.editor.view.nodeDOM(selection.from) as HTMLElement).classList.contains(FLASH_CLASS)).toBe(true);
    }
    vi.advanceTimersByTime(FLASH_MS);
    expect(view.host.querySelectorAll(`.${FLASH_CLASS}`)).toHaveLength(0);
  });

  it('answers false and leaves the caret for a UUID the note does not hold', async () => {
    const view = await mountEditor(MEDIA_NOTE);
    const before = view.editor.state.selection.toJSON();
    expect(acted(() => view.handle.scrollToFile('0c0c0c0c-1111-2222-3333-444444444444'))).toBe(false);
    expect(acted(() => view.handle.scrollToFile(''))).toBe(false);
    expect(view.editor.state.selection.toJSON()).toEqual(before);
  });

  const HEADINGS = '# Intro\n\ntext\n\n## Résumé\n\nmore\n\n## Intro\n\nend';
  it.each([
    ['its text', () => 'Intro', 0],
    ['its text without case or accents', () => 'resume', 1],
    ['the anchor of a repeated heading', (noteId: string) => headingAnchors(noteId, ['Intro', 'Résumé', 'Intro'])[2]!, 2],
    ['the anchor with the note id upper-cased', (noteId: string) => headingAnchors(noteId.toUpperCase(), ['Intro', 'Résumé'])[1]!, 1],
  ])('goes to a heading by %s', async (_case, wanted, index) => {
    const view = await mountEditor(HEADINGS);
    const positions: number[] = [];
    view.editor.state.doc.descendants((node, pos) => void (node.type.name === 'heading' && positions.push(pos)));
    expect(acted(() => view.handle.scrollToHeading(wanted(view.noteId)))).toBe(true);
    expect(view.editor.state.selection.from).toBe(positions[index]! + 1);
  });

  it('answers false for a heading the note does not have', async () => {
    const view = await mountEditor(HEADINGS);
    await view.caretAtEnd();
    const before = view.editor.state.selection.from;
    for (const wanted of ['Missing', 'h-00000000', '', 'Intro extra']) expect(acted(() => view.handle.scrollToHeading(wanted))).toBe(false);
    expect(view.editor.state.selection.from).toBe(before);
  });

  it('opens the folds that hide the heading or file it goes to, and no others', async () => {
    const view = await mountEditor(`# Top\n\n## Inner\n\n### Deep\n\ntext\n\n# Other\n\nx\n\n# Files\n\n![cat](zq:img/${PICTURE_ID})`);
    const headingAt = (text: string) => {
      let found = -1;
      view.editor.state.doc.descendants((node, pos) => void (node.type.name === 'heading' && node.textContent === text && (found = pos)));
      return found;
    };
    const hidden = () => [...view.host.querySelectorAll('.zq-fold-hidden')].map((element) => element.textContent);
    act(() => {
      for (const heading of ['Top', 'Inner', 'Other', 'Files']) view.editor.commands.toggleFold(headingAt(heading));
    });
    expect(hidden()).toContain('Deep');
    expect(acted(() => view.handle.scrollToHeading('Deep'))).toBe(true);
    expect(hidden()).not.toContain('Deep');
    expect(hidden()).toContain('x');
    expect(acted(() => view.handle.scrollToFile(PICTURE_ID))).toBe(true);
    expect(view.host.querySelector('.zq-picture')!.closest('.zq-fold-hidden')).toBeNull();
    expect(hidden()).toEqual(['x']);
  });

  it('goes to the heading a note link asked for once the note shows', async () => {
    const view = await mountEditor(HEADINGS, { headingRequest: { heading: 'Résumé' } });
    expect(view.editor.state.selection.$from.parent.textContent).toBe('Résumé');
  });

  it('starts renaming an attachment, but not in a read-only note or for a file it lacks', async () => {
    const asked: string[] = [];
    fillEditorSlots({ askText: (_label, initial) => (asked.push(initial ?? ''), 'final report.pdf') });
    const view = await mountEditor(MEDIA_NOTE);
    expect(acted(() => view.handle.startRenamingFile(PICTURE_ID))).toBe(false);
    expect(acted(() => view.handle.startRenamingFile(FILE_ID))).toBe(true);
    await view.settle();
    expect(asked).toEqual(['report.pdf']);
    expect(view.markdown()).toContain(`[final report.pdf|11 B|application/pdf](zq:file/${FILE_ID})`);

    const readOnly = await mountEditor(MEDIA_NOTE, { readOnly: true });
    expect(acted(() => readOnly.handle.startRenamingFile(FILE_ID))).toBe(false);
    expect(asked).toHaveLength(1);
  });
});

describe('the editor handle: the terms of a list search', () => {
  withSealedTestDatabase();

  it.each([
    ['folds case and accents as the list does', 'resume', 'Mon Résumé, RESUME and resumes', false, ['Résumé', 'RESUME', 'resume']],
    ['marks every term of the query', 'mon and', 'Mon Résumé and mon cat', false, ['Mon', 'and', 'mon']],
    ['keeps a quoted phrase whole', '"mon cat"', 'Mon Résumé and mon cat', false, ['mon cat']],
    ['marks a tag inside longer tags without the exact-tag option', '#idea', 'a #idea, #ideas and #idea/sub', false, ['#idea', '#idea', '#idea']],
    ['marks only the whole tag with the exact-tag option', '#idea', 'a #idea, #ideas, x#idea and #idea/sub', true, ['#idea']],
    ['leaves words without "#" alone with the exact-tag option', 'idea', 'ideas', true, ['idea']],
  ])('%s', (_case, query, text, exactTag, expected) => {
    const ranges = searchTermRanges(text, parseQueryTerms(query), exactTag);
    expect(ranges.map((range) => text.slice(range.start, range.end))).toEqual(expected);
  });

  it('marks the terms in the note apart from find, and clears them', async () => {
    const view = await mountEditor('Mon Résumé\n\nA second resume with a chip - [ ] task :p[1]');
    expect(acted(() => view.handle.highlightSearchTerms('resume'))).toBe(2);
    expect(marked(view)).toEqual(['Résumé', 'resume']);

    // Find marks its own matches and, closed, takes only its own marks away.
    await act(async () => void view.editor.view.dispatch(view.editor.state.tr.setMeta(searchHighlightKey, { query: 'second' })));
    expect(view.host.querySelectorAll('.zq-search-match')).toHaveLength(1);
    await act(async () => void view.editor.view.dispatch(view.editor.state.tr.setMeta(searchHighlightKey, { query: null })));
    expect(view.host.querySelectorAll('.zq-search-match')).toHaveLength(0);
    expect(marked(view)).toEqual(['Résumé', 'resume']);

    await act(async () => view.handle.clearSearchHighlight());
    expect(marked(view)).toEqual([]);
    expect(acted(() => view.handle.highlightSearchTerms('   '))).toBe(0);
  });

  it('follows edits: a typed match is marked, a broken one is not', async () => {
    const view = await mountEditor('first resume\n\nsecond');
    acted(() => view.handle.highlightSearchTerms('resume'));
    await view.caretAtEnd();
    await view.type(' résumé');
    expect(marked(view)).toEqual(['resume', 'résumé']);
    await act(async () => void view.editor.view.dispatch(view.editor.state.tr.insertText('X', 9)));
    expect(marked(view)).toEqual(['résumé']);
  });

  it('marks the query a note was opened with and leaves its text as it was', async () => {
    const view = await mountEditor('alpha beta\n\nbeta gamma', { searchQuery: 'beta' });
    expect(marked(view)).toEqual(['beta', 'beta']);
    expect(view.markdown()).toBe('alpha beta\n\nbeta gamma');
  });

  it('brings the first place a long note is opened for into view, though it lies far past the first screen', async () => {
    const body = `${corpus(100_000)}\nA faraway word.\n`;
    const scrolled: string[] = [];
    const scroll = vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(function (this: Element) {
      scrolled.push(this.textContent ?? '');
    });
    try {
      const view = await mountEditor(body, { searchQuery: 'faraway' });
      expect(marked(view)).toEqual(['faraway']);
      expect(scrolled).toEqual(['faraway']);
    } finally {
      scroll.mockRestore();
    }
  });
});
