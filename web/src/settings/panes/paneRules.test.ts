import { describe, expect, it } from 'vitest';
import { defaultSettings, toggleHiddenEntry, checkedTaskPlacement } from '../userSettings';
import {
  duplicateName,
  placeView,
  resetDesignFields,
  resetEditorBehaviorFields,
  resetEditorDisplayFields,
  resetListFields,
  resetTaskFields,
  shownStartView,
  sidebarOrder,
  startViewChoices,
  stepView,
  tintChoice,
  withEffects,
  withPlacement,
  withTint,
} from './paneRules';

const base = defaultSettings();

describe('row rules', () => {
  it('keeps the colour style while the colours are off and turns them on with a chosen style', () => {
    const off = withTint({ ...base, noteColorStyle: 'background' }, 'off');
    expect([off.tintNotes, off.noteColorStyle, tintChoice(off)]).toEqual([false, 'background', 'off']);
    const accent = withTint(off, 'accent');
    expect([accent.tintNotes, accent.noteColorStyle]).toEqual([true, 'accent']);
  });

  it.each([
    ['keep', false],
    ['sink', true],
    ['group', true],
  ] as const)('maps the %s card to the fields and back', (placement, sink) => {
    const next = withPlacement({ ...base, groupCheckedTasks: true }, placement);
    expect(next.sinkCheckedTasks).toBe(sink);
    expect(checkedTaskPlacement(next.sinkCheckedTasks, next.groupCheckedTasks)).toBe(placement);
  });

  it('picks the whole catalogue when effects turn on with none chosen, and keeps a chosen list', () => {
    expect(withEffects({ ...base, taskConfetti: false, taskCheckboxEffects: [] }, true).taskCheckboxEffects).toEqual(['random']);
    expect(withEffects({ ...base, taskCheckboxEffects: ['confetti'] }, true).taskCheckboxEffects).toEqual(['confetti']);
    expect(withEffects({ ...base, taskCheckboxEffects: [] }, false).taskCheckboxEffects).toEqual([]);
  });

  it.each([
    ['tasks', [], 'tasks'],
    ['trash', [], 'home'],
    ['archive', [], 'home'],
    ['markdown', [], 'home'],
    ['journal', ['journal'], 'home'],
    ['nowhere', [], 'home'],
  ])('shows the start view %s (hidden %j) as %s', (startView, hiddenViews, shown) => {
    expect(shownStartView({ startView, hiddenViews })).toBe(shown);
  });

  it('offers start views without Markdown, Archive and hidden views', () => {
    expect(startViewChoices(['home', 'tasks', 'markdown', 'archive', 'vault'], ['vault'])).toEqual(['home', 'tasks']);
  });

  it.each([
    ['nothing stored gives the base order', [], ['a', 'b', 'c', 'd']],
    ['a stored order leads, each other view follows its base neighbour', ['c', 'a'], ['c', 'd', 'a', 'b']],
    ['a view with no stored neighbour before it goes first', ['d'], ['a', 'b', 'c', 'd']],
    ['unknown and repeated ids are dropped', ['x', 'b', 'b'], ['a', 'b', 'c', 'd']],
  ])('sidebar order: %s', (_name, stored, expected) => {
    expect(sidebarOrder(stored, ['a', 'b', 'c', 'd'])).toEqual(expected);
  });

  const order = ['a', 'b', 'c', 'd'];
  it.each<[string, () => string[] | null, string[] | null]>([
    ['a step up', () => stepView(order, 'b', -1), ['b', 'a', 'c', 'd']],
    ['a step down', () => stepView(order, 'c', 1), ['a', 'b', 'd', 'c']],
    ['the first up is no move', () => stepView(order, 'a', -1), null],
    ['the last down is no move', () => stepView(order, 'd', 1), null],
    ['an unknown view is no move', () => stepView(order, 'x', 1), null],
    ['a drop ahead of an earlier row', () => placeView(order, 'd', 'b', 'before'), ['a', 'd', 'b', 'c']],
    ['a drop past a later row', () => placeView(order, 'a', 'c', 'after'), ['b', 'c', 'a', 'd']],
    ['a drop to the very end', () => placeView(order, 'b', 'd', 'after'), ['a', 'c', 'd', 'b']],
    ['a drop onto itself is no move', () => placeView(order, 'b', 'b', 'after'), null],
    ['a drop before the next row is no move', () => placeView(order, 'b', 'c', 'before'), null],
    ['a drop after the previous row is no move', () => placeView(order, 'b', 'a', 'after'), null],
    ['a drop onto an unknown row is no move', () => placeView(order, 'b', 'x', 'before'), null],
  ])('row moves: %s', (_name, move, expected) => {
    expect(move()).toEqual(expected);
  });

  it('shortens the name of a duplicate until the whole fits in 32 characters', () => {
    const copy = (name: string) => `${name} copy`;
    expect(duplicateName('Ocean', copy)).toBe('Ocean copy');
    const long = duplicateName('A very long theme name for tests', copy);
    expect(long).toBe('A very long theme name for  copy');
    expect(long).toHaveLength(32);
  });
});

describe('resets', () => {
  const changed = {
    ...base,
    tintNotes: false,
    noteColorStyle: 'background' as const,
    lineSpacing: 'tight' as const,
    nestedNumbers: 'outline' as const,
    editorMode: 'markdown' as const,
    typedSymbols: true,
    linkSuggestions: false,
    confirmTrash: false,
    confirmArchive: false,
    sinkCheckedTasks: false,
    groupCheckedTasks: true,
    taskConfetti: false,
    taskCheckboxEffects: ['confetti'],
    checkedTaskStyle: 'none' as const,
    taskDoneStamp: false,
    startView: 'tasks',
    viewMode: 'grid' as const,
    hiddenViews: ['vault'],
    hiddenInAll: ['tasks'],
    archivedInAll: true,
    viewOrder: ['tasks'],
  };

  it.each([
    ['design', resetDesignFields, { tintNotes: true, noteColorStyle: 'accent' }],
    ['editor display', resetEditorDisplayFields, { lineSpacing: 'compact', nestedNumbers: 'flat', editorMode: 'formatted', pageNumbers: base.pageNumbers }],
    ['editor behaviour', resetEditorBehaviorFields, { typedSymbols: false, linkSuggestions: true, confirmTrash: true, confirmArchive: true }],
    ['tasks', resetTaskFields, { sinkCheckedTasks: true, groupCheckedTasks: false, taskConfetti: true, taskCheckboxEffects: ['random'], checkedTaskStyle: 'fade-strike', taskDoneStamp: true }],
    ['lists', resetListFields, { startView: 'home', viewMode: 'list', hiddenViews: [], hiddenInAll: [], archivedInAll: false, viewOrder: [] }],
  ] as const)('%s puts back its own fields and no others', (_name, reset, expected) => {
    const after = reset(changed);
    expect(after).toMatchObject(expected);
    for (const [key, value] of Object.entries(changed)) if (!(key in expected)) expect(after[key as keyof typeof after], key).toEqual(value);
  });

  it('takes the archive out of All again on the lists reset, as toggling it back would', () => {
    const shown = toggleHiddenEntry(base, 'hiddenInAll', 'archive');
    expect(shown.archivedInAll).toBe(true);
    expect(resetListFields(shown).archivedInAll).toBe(false);
  });
});
