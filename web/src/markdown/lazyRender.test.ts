import { beforeAll, describe, expect, it } from 'vitest';
import { prepareRender, renderMarkdown } from './render';

const parse = (html: string): HTMLElement => {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host;
};

describe('with the lazy modules loaded', () => {
  beforeAll(async () => {
    await prepareRender('$x$\n```js\n```');
  });

  it.each([
    ['$x^2$ ok', 1],
    ['$x$5', 0],
    ['$ x$', 0],
    ['$5 and $6', 0],
    ['`$x$` code', 0],
    ['a \\$x$ b', 0],
    ['$a$ and $b$', 2],
  ])('inline mathematics in %j', (text, count) => {
    expect(parse(renderMarkdown(text)).querySelectorAll('math')).toHaveLength(count);
  });

  it('renders block mathematics on one line and over several, and leaves an unclosed one as text', () => {
    expect(parse(renderMarkdown('$$E=mc^2$$')).querySelector('div math[display="block"]')).not.toBeNull();
    expect(parse(renderMarkdown('$$\n\\frac{a}{b}\n$$')).querySelectorAll('math')).toHaveLength(1);
    expect(parse(renderMarkdown('$$\nnever closed')).querySelector('math')).toBeNull();
  });

  it('keeps link commands of formulas inert', () => {
    const host = parse(renderMarkdown('$\\href{javascript:alert(1)}{x}$ $\\url{javascript:alert(1)}$'));
    for (const element of host.querySelectorAll('*')) {
      for (const attribute of element.attributes) expect(attribute.value).not.toMatch(/javascript:/i);
    }
  });

  it('highlights known languages and labels the block', () => {
    const host = parse(renderMarkdown('```js\nconst a = "<b>";\n```\n\n```nolang\n<b>x</b>\n```'));
    const [known, unknown] = [...host.querySelectorAll('pre')];
    expect(known!.getAttribute('data-lang')).toBe('js');
    expect(known!.querySelector('span.hljs-keyword')!.textContent).toBe('const');
    expect(known!.textContent).toBe('const a = "<b>";');
    expect(unknown!.hasAttribute('data-lang')).toBe(false);
    expect(unknown!.querySelector('b')).toBeNull();
  });
});
