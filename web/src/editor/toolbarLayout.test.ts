import { describe, expect, it } from 'vitest';
import { seededRandom } from '../testing/seededRandom';
import {
  DRAWING_TOOLBAR,
  SLASH_TOOLBAR_KEYS,
  TOOLBAR_PLACES,
  TYPING_TOOLBAR,
  VEDUD_TOOLBAR_KEYS,
  editorPaletteCommands,
  placeCustomizeButton,
  readToolbarLayout,
  toolbarView,
  writeToolbarLayout,
  type ToolbarLayout,
  type ToolbarModel,
  type ToolbarPlace,
} from './toolbarLayout';

const typing = TYPING_TOOLBAR;
const stock = typing.stock();
const allKeys = (layout: ToolbarLayout) => TOOLBAR_PLACES.flatMap((place) => layout[place]);
const catalogueKeys = (model: ToolbarModel) => model.catalogue.map((item) => item.key);

describe('stock layouts', () => {
  it('groups the typing catalogue by home, the menu by group', () => {
    expect(stock.bar).toEqual(['undo', 'redo', 'bold', 'italic', 'underline', 'heading', 'tasks', 'link', 'notelink', 'color', 'align', 'font', 'highlight', 'callout', 'foldAll', 'strike']);
    expect(stock.end).toEqual(['attachMenu', 'customize', 'splitView', 'markdownView']);
    expect(stock.attachMenu).toEqual(['image', 'fromFiles', 'attach', 'scan', 'audio']);
    expect(stock.hidden).toEqual(['copyAsPlain', 'copyAsMarkdown', 'clearFormatting']);
    // insert before blocks before notation, catalogue order inside each
    expect(stock.menu.slice(0, 3)).toEqual(['table', 'hr', 'bullets']);
    expect(stock.menu.indexOf('quote')).toBeGreaterThan(stock.menu.indexOf('lorem'));
    expect(stock.menu.at(-1)).toBe('footnote');
  });

  it('keeps the drawing separators on its bar', () => {
    const drawing = DRAWING_TOOLBAR.stock();
    expect(drawing.bar.filter((key) => key.startsWith('separator'))).toEqual(['separator1', 'separator2', 'separator3']);
    expect(drawing.end).toEqual(['open', 'reset', 'hotkeys', 'customize']);
  });

  it('lists the palette and slash keys in catalogue order', () => {
    expect(VEDUD_TOOLBAR_KEYS.slice(0, 4)).toEqual(['callout', 'foldAll', 'table', 'hr']);
    expect(VEDUD_TOOLBAR_KEYS).toContain('clearFormatting');
    expect(VEDUD_TOOLBAR_KEYS).not.toContain('bold');
    expect(SLASH_TOOLBAR_KEYS.slice(0, 4)).toEqual(['tasks', 'link', 'notelink', 'callout']);
    expect(SLASH_TOOLBAR_KEYS).not.toContain('splitView');
  });
});

describe('resolve', () => {
  it.each<[string, unknown, (layout: ToolbarLayout) => void]>([
    ['bold on the bar and hidden stays on the bar', { ...stock, hidden: ['bold', ...stock.hidden] }, (layout) => {
      expect(layout.bar).toContain('bold');
      expect(layout.hidden).not.toContain('bold');
    }],
    ['heading in the menu goes to the end', { ...stock, bar: stock.bar.filter((key) => key !== 'heading'), menu: ['heading', ...stock.menu] }, (layout) => {
      expect(layout.end.at(-1)).toBe('heading');
      expect(layout.menu).not.toContain('heading');
    }],
    ['audio in the menu goes to the end', { ...stock, attachMenu: ['image'], menu: ['audio', ...stock.menu] }, (layout) => expect(layout.end).toContain('audio')],
    ['bold in the attach menu goes to the end', { ...stock, bar: ['italic'], attachMenu: ['bold'] }, (layout) => {
      expect(layout.end).toContain('bold');
      expect(layout.attachMenu).toEqual(['image', 'fromFiles', 'attach', 'scan', 'audio']);
    }],
    ['every bar-home button hidden gives the stock layout', { bar: [], end: [], hidden: stock.bar }, (layout) => expect(layout).toEqual(stock)],
    ['unknown keys, non-texts and repeats are dropped', { bar: ['bold', 7, 'nope', 'bold'], end: ['bold'] }, (layout) => {
      expect(layout.bar.filter((key) => key === 'bold')).toHaveLength(1);
      expect(allKeys(layout)).not.toContain('nope');
    }],
    ['a missing key returns before the next catalogue key of its home', { bar: ['undo', 'bold'] }, (layout) => expect(layout.bar.slice(0, 3)).toEqual(['undo', 'redo', 'bold'])],
    ['a missing menu key returns among its group', { bar: ['bold'], menu: ['footnote', 'quote', 'table'] }, (layout) => {
      expect(layout.menu.indexOf('hr')).toBe(layout.menu.indexOf('table') + 1);
      expect(layout.menu.indexOf('codeblock')).toBe(layout.menu.indexOf('quote') + 1);
    }],
    ['separators leave menus and the hidden list but stay on the bar', { bar: ['bold', 'separator4'], menu: ['separator2'], hidden: ['separator3'] }, (layout) => {
      expect(layout.bar).toContain('separator4');
      expect(allKeys(layout).filter((key) => key.startsWith('separator'))).toEqual(['separator4']);
    }],
  ])('%s', (_name, stored, check) => check(typing.resolve(stored)));

  it.each([null, 'text', 3, ['bold'], undefined])('answers the stock layout for %j', (value) => {
    expect(typing.resolve(value)).toEqual(stock);
  });

  it('puts the drawing separators back only when the stored layout held none', () => {
    expect(DRAWING_TOOLBAR.resolve({ bar: ['hand', 'undo'] }).bar).toContain('separator2');
    const kept = DRAWING_TOOLBAR.resolve({ bar: ['hand', 'separator9', 'undo'] });
    expect(kept.bar.filter((key) => key.startsWith('separator'))).toEqual(['separator9']);
  });
});

describe('moves', () => {
  const onlyBold: ToolbarLayout = { ...stock, bar: ['bold'], end: ['attachMenu', 'customize'], hidden: [...stock.hidden, ...stock.bar.filter((key) => key !== 'bold'), 'splitView', 'markdownView'] };

  it.each<[string, ToolbarLayout, string, ToolbarPlace, string | null]>([
    ['heading into the menu', stock, 'heading', 'menu', 'menuNotAllowed'],
    ['bold into the attach menu', stock, 'bold', 'attachMenu', 'attachNotAllowed'],
    ['the last counting button hidden', onlyBold, 'bold', 'hidden', 'lastOnBar'],
    ['the last counting button into the menu', onlyBold, 'bold', 'menu', 'lastOnBar'],
    ['the last counting button to the end', onlyBold, 'bold', 'end', null],
    ['a non-counting button hidden beside it', onlyBold, 'customize', 'hidden', null],
    ['audio into the attach menu', stock, 'audio', 'attachMenu', null],
    ['an unknown key', stock, 'nope', 'menu', null],
  ])('refusal for %s', (_name, layout, key, target, refusal) => {
    expect(typing.refusalFor(layout, key, target)).toBe(refusal);
    if (refusal !== null) expect(typing.placeItem(layout, key, target, null)).toBe(layout);
  });

  it('places into the menu before a key of the same group, else after its group', () => {
    expect(typing.placeItem(stock, 'bullets', 'menu', 'table').menu.slice(0, 3)).toEqual(['bullets', 'table', 'hr']);
    const folded = typing.placeItem(stock, 'foldAll', 'menu', 'codeblock').menu;
    expect(folded.indexOf('foldAll')).toBe(folded.indexOf('codeblock') - 1);
    // "quote" is a blocks entry, so bold (format) joins the format group, which is empty: it leads the menu.
    expect(typing.placeItem(stock, 'bold', 'menu', 'quote').menu[0]).toBe('bold');
    const inserted = typing.placeItem(stock, 'foldAll', 'menu', 'table').menu;
    expect(inserted.indexOf('foldAll')).toBe(inserted.indexOf('columns') + 1);
  });

  it('places on other lists before the given key or at the end', () => {
    expect(typing.placeItem(stock, 'quote', 'bar', 'bold').bar.slice(1, 4)).toEqual(['redo', 'quote', 'bold']);
    expect(typing.placeItem(stock, 'quote', 'bar', 'absent').bar.at(-1)).toBe('quote');
  });

  it('deletes a hidden separator and numbers a new one after the largest', () => {
    const withTwo = typing.placeItem(typing.placeItem(stock, 'separator1', 'bar', 'bold'), 'separator5', 'end', null);
    expect(typing.newSeparatorKey(withTwo)).toBe('separator6');
    expect(typing.newSeparatorKey(stock)).toBe('separator1');
    const hidden = typing.placeItem(withTwo, 'separator1', 'hidden', null);
    expect(allKeys(hidden)).not.toContain('separator1');
  });

  it('steps across the bar and end boundary and within a menu group only', () => {
    const last = stock.bar.at(-1) ?? '';
    const stepped = typing.stepItem(stock, last, 1);
    expect(stepped.end[0]).toBe(last);
    expect(typing.stepItem(stepped, last, -1)).toEqual(stock);
    expect(typing.stepItem(stock, 'attachMenu', -1).bar.at(-1)).toBe('attachMenu');
    expect(typing.stepItem(stock, 'redo', -1).bar.slice(0, 2)).toEqual(['redo', 'undo']);
    expect(typing.canStep(stock, 'undo', -1)).toBe(false);
    expect(typing.canStep(stock, 'lorem', 1)).toBe(false); // next entry, quote, is in another group
    expect(typing.canStep(stock, 'table', 1)).toBe(true);
    expect(typing.canStep(stock, 'clearFormatting', -1)).toBe(false);
    expect(typing.canStep(stock, 'markdownView', 1)).toBe(false);
  });
});

describe('generated layouts', () => {
  const isValid = (model: ToolbarModel, layout: ToolbarLayout) => {
    const keys = allKeys(layout);
    expect(new Set(keys).size).toBe(keys.length);
    for (const key of catalogueKeys(model).filter((key) => !key.startsWith('separator'))) expect(keys).toContain(key);
    expect([...layout.bar, ...layout.end].some((key) => model.counts(key))).toBe(true);
    for (const key of layout.menu) expect(model.item(key)?.menuAllowed).toBe(true);
    for (const key of layout.attachMenu) expect(model.item(key)?.attachAllowed).toBe(true);
  };

  it.each([
    ['typing', TYPING_TOOLBAR],
    ['drawing', DRAWING_TOOLBAR],
  ] as const)('%s: resolving any stored layout and any move keeps every key once', (_name, model) => {
    const random = seededRandom(47);
    const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)] as T;
    const pool = [...catalogueKeys(model), 'separator2', 'separator7', 'unknown'];
    for (let round = 0; round < 120; round += 1) {
      const stored: Record<string, unknown[]> = {};
      for (const place of TOOLBAR_PLACES) stored[place] = Array.from({ length: Math.floor(random() * 12) }, () => (random() < 0.05 ? 3 : pick(pool)));
      let layout = model.resolve(stored);
      isValid(model, layout);
      expect(model.resolve(layout)).toEqual(layout);
      for (let move = 0; move < 6; move += 1) {
        const key = pick(allKeys(layout));
        if (random() < 0.3) layout = model.stepItem(layout, key, random() < 0.5 ? -1 : 1);
        else layout = model.placeItem(layout, key, pick(TOOLBAR_PLACES), random() < 0.5 ? pick(allKeys(layout)) : null);
        isValid(model, layout);
        isValid(model, model.resolve(layout));
      }
    }
  });
});

describe('stored form', () => {
  const register = (v: string | null) => ({ layout: { v, at: '2026-01-01T00:00:00.000Z' } });

  it.each([
    ['not JSON', '{bar'],
    ['a JSON array', '["bold"]'],
    ['a JSON text', '"bar"'],
  ])('reads %s as none, which resolves to the stock layout', (_name, value) => {
    expect(readToolbarLayout(register(value), 'layout')).toBeNull();
    expect(typing.resolve(readToolbarLayout(register(value), 'layout'))).toEqual(stock);
  });

  it('keeps the text entries of each list', () => {
    expect(readToolbarLayout(register('{"bar":["bold",1],"menu":"x"}'), 'layout')).toEqual({ bar: ['bold'], end: [], menu: [], attachMenu: [], hidden: [] });
  });

  it('stores the stock layout as a cleared register and leaves an absent one alone', () => {
    const moved = typing.placeItem(stock, 'bold', 'menu', null);
    const written = writeToolbarLayout({}, moved, 'layout', typing, Date.parse('2026-02-01T00:00:00Z'));
    expect(typing.resolve(readToolbarLayout(written, 'layout'))).toEqual(moved);
    const cleared = writeToolbarLayout(written, stock, 'layout', typing, Date.parse('2026-02-01T00:00:00Z'));
    expect(cleared.layout?.v).toBeNull();
    expect(Date.parse(cleared.layout?.at ?? '')).toBeGreaterThan(Date.parse(written.layout?.at ?? ''));
    expect(writeToolbarLayout(cleared, stock, 'layout', typing)).toBe(cleared);
    const empty = {};
    expect(writeToolbarLayout(empty, stock, 'layout', typing)).toBe(empty);
    expect(writeToolbarLayout(empty, null, 'layout', typing)).toBe(empty);
  });

  it('moves customize from the end to the bar only when narrow', () => {
    expect(placeCustomizeButton(stock, true)).toBe(stock);
    const narrow = placeCustomizeButton(stock, false);
    expect(narrow.bar.at(-1)).toBe('customize');
    expect(narrow.end).not.toContain('customize');
  });
});

describe('what the editor shows', () => {
  it('skips what does not apply, groups the menu and hides an attach button with nothing to attach', () => {
    const layout = typing.placeItem(stock, 'bold', 'menu', null);
    const view = toolbarView(layout, true, (key) => !['splitView', 'image', 'fromFiles', 'attach', 'scan', 'audio'].includes(key));
    expect(view.bar).not.toContain('bold');
    expect(view.menu[0]).toEqual({ group: 'format', keys: ['bold'] });
    expect(view.menu.map((entry) => entry.group)).toEqual(['format', 'insert', 'blocks', 'notation']);
    expect(view.end).toEqual(['customize', 'markdownView']);
    expect(view.attachButton).toBe(false);
  });

  it('moves customize to the bar below 1,024 px and lists palette commands wherever their buttons sit', () => {
    expect(toolbarView(stock, false, () => true).bar.at(-1)).toBe('customize');
    expect(editorPaletteCommands((key) => key !== 'splitView')).toEqual(VEDUD_TOOLBAR_KEYS.filter((key) => key !== 'splitView').map((key) => `editor:${key}`));
  });
});
