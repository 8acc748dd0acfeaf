import { beforeAll, describe, expect, it } from 'vitest';
import { CALLOUT_ICON_PATHS, type IconKind } from './calloutIcons';
import { CARET_DOWN_PATHS, CARET_RIGHT_PATHS } from './icons';
import { loaded } from './lazyModules';
import { drawingOf, isOwnIcon } from './ownIcons.testing';
import { prepareRender, renderMarkdown } from './render';

const parse = (html: string): HTMLElement => {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host;
};

/** The summary's parts in order: each icon by its role, then the title's text. */
function summaryParts(summary: Element): string[] {
  return [...summary.children].map((child) => {
    if (child.tagName.toLowerCase() !== 'svg') return `title:${child.textContent}`;
    if (child.classList.contains('zq-callout-caret-down')) return 'caret-down';
    if (child.classList.contains('zq-callout-caret-right')) return 'caret-right';
    return 'icon';
  });
}

const kanbanGlyph = (html: string) => parse(html).querySelector('.zq-callout-kanban > div:first-child > svg');

// The module keeps what it loaded for the page's life, so the not-yet-loaded case runs first.
describe('before the callout icons are loaded', () => {
  it('loads them only for a text with a callout marker', async () => {
    await prepareRender('no callouts here, only [links](#x) and a ! mark');
    expect(loaded.calloutIcons).toBeNull();
  });

  it('draws callouts without a type icon but with the caret, and boards without the glyph', () => {
    const details = parse(renderMarkdown('> [!warning] Careful\n> body')).querySelector('details')!;
    expect(details.className).toBe('zq-callout zq-callout-warning');
    expect(summaryParts(details.querySelector('summary')!)).toEqual(['caret-down', 'caret-right', 'title:Careful']);
    expect(kanbanGlyph(renderMarkdown('> [!kanban] Plans'))).toBeNull();
  });
});

describe('with the callout icons loaded', () => {
  beforeAll(async () => {
    await prepareRender('> [!note] x');
  });

  it.each<[string, string, IconKind | null, string]>([
    ['> [!warning] Careful', 'zq-callout zq-callout-warning zq-callout-typed', 'warning', 'Careful'],
    ['> [!WARN]', 'zq-callout zq-callout-warning zq-callout-typed', 'warning', 'Warning'],
    ['> [!mystery] Unknown', 'zq-callout zq-callout-info zq-callout-typed', 'info', 'Unknown'],
    ['> [!see-also]', 'zq-callout zq-callout-seealso zq-callout-typed', 'seealso', 'See also'],
    ['> [!location]- Where', 'zq-callout zq-callout-place zq-callout-typed', 'place', 'Where'],
    ['> [!toggle]-', 'zq-callout zq-callout-fold', null, 'Fold'],
    ['> [!fold|completed]-\n> - [x] a\n> - [x] b', 'zq-callout zq-callout-fold zq-callout-completed', null, 'Fold (2)'],
    ['> [!frame] Framed', 'zq-callout zq-callout-box', null, 'Framed'],
    ['> [!card]', 'zq-callout zq-callout-panel', null, 'Panel'],
  ])('%j has classes %j and the %s icon', (text, classes, kind, title) => {
    const details = parse(renderMarkdown(text)).querySelector('details')!;
    expect(details.className).toBe(classes);
    const summary = details.querySelector('summary')!;
    const parts = ['caret-down', 'caret-right', `title:${title}`];
    expect(summaryParts(summary)).toEqual(kind ? ['icon', ...parts] : parts);
    if (kind) expect(drawingOf(summary.firstElementChild!)).toEqual(CALLOUT_ICON_PATHS[kind]);
  });

  it('draws the caret both ways, leaving the open or closed state to choose which shows', () => {
    const [open, closed] = [...parse(renderMarkdown('> [!tip] Open\n\n> [!tip]- Closed')).querySelectorAll('details')];
    expect(open!.hasAttribute('open')).toBe(true);
    expect(closed!.hasAttribute('open')).toBe(false);
    for (const details of [open!, closed!]) {
      const down = details.querySelector('summary > .zq-callout-caret-down')!;
      const right = details.querySelector('summary > .zq-callout-caret-right')!;
      expect(drawingOf(down)).toEqual(CARET_DOWN_PATHS);
      expect(drawingOf(right)).toEqual(CARET_RIGHT_PATHS);
      // Without the app's style sheet (a copied or exported fragment) only the down caret shows.
      expect(down.getAttribute('style')).not.toMatch(/display:none/);
      expect(right.getAttribute('style')).toMatch(/display:none/);
    }
  });

  it.each([
    ['> [!kanban]\n> > [!column] To do\n> > - [ ] card', true],
    ['> [!kanban] Plans', true],
    ['> [!kanban] :icon[rocket] Launch', false],
    ['> [!kanban] \u{1F680} Launch', false],
    ['> [!kanban] \u{1F1F5}\u{1F1F9} Lisbon', false],
    ['> [!kanban] 1\uFE0F\u20E3 First', false],
    ['> [!kanban] 2024 goals', true],
  ])('%j shows the board glyph: %s', (text, shown) => {
    const glyph = kanbanGlyph(renderMarkdown(text));
    expect(glyph !== null).toBe(shown);
    if (glyph) expect(drawingOf(glyph)).toEqual(CALLOUT_ICON_PATHS.kanban);
  });

  it('gives board columns no type icon', () => {
    const column = parse(renderMarkdown('> [!kanban]\n> > [!column|blue] Doing\n> > - [ ] card')).querySelector('.zq-callout-column')!;
    expect(column.querySelector('svg')).toBeNull();
  });

  it.each([
    '> [!info] <svg onload=alert(1)><script>alert(1)</script></svg>',
    '> [!danger] <img src=x onerror=alert(1)> [x](javascript:alert(1))',
    '> [!kanban] <svg><a href="javascript:alert(1)">x</a></svg>\n> > [!column] <b onclick=alert(1)>x</b>',
    '> [!fold]- x\n> <div onclick="alert(1)"><svg onload=alert(1)></svg></div>',
    '> [!x"onload="alert(1)] t',
    '> [!quote] :icon[x" onload="alert(1)] :p[1]',
  ])('%j carries only our own icons and no handlers', (text) => {
    const host = parse(renderMarkdown(text));
    for (const element of host.querySelectorAll('*')) {
      const tag = element.tagName.toLowerCase();
      expect(tag).not.toBe('script');
      if (tag === 'svg') expect(isOwnIcon(element), element.outerHTML).toBe(true);
      for (const attribute of element.attributes) expect(attribute.name.toLowerCase().startsWith('on'), `${tag} ${attribute.name}`).toBe(false);
    }
  });
});
