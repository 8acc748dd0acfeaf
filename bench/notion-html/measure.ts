// The timed work of the Notion HTML bench, built once: our Notion page conversion on every page of
// a generated export, beside Turndown converting the same pages.
import TurndownService from 'turndown';
import { notionHtmlToMarkdown } from '../../web/src/import/sources/notion/notionHtml';

const WORDS = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india', 'juliet', 'kilo', 'lima'];
const ID = (index: number) => index.toString(16).padStart(32, '0');

/** `count` pages shaped like Notion's HTML export: a header with properties, then its usual blocks. */
export function makePages(count: number): string[] {
  let state = 11;
  const next = () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0);
  const words = (length: number) => Array.from({ length }, () => WORDS[next() % WORDS.length]).join(' ');
  return Array.from({ length: count }, (_, index) => {
    const blocks = [
      `<h2 id="h${index}">${words(4)}</h2>`,
      `<p>${words(14)} <strong>${words(2)}</strong> <em>${words(3)}</em> <mark class="highlight-red">${words(2)}</mark> <a href="Page%20${ID(index + 1)}.html">${words(2)}</a>.</p>`,
      `<ul class="bulleted-list"><li>${words(5)}</li></ul><ul class="bulleted-list"><li>${words(4)}</li></ul>`,
      `<ul class="to-do-list"><li><div class="checkbox checkbox-on"></div> <span class="to-do-children-checked">${words(4)}</span></li></ul>`,
      `<figure class="callout"><div style="font-size:1.5em"><span class="icon">💡</span></div><div style="width:100%">${words(10)}</div></figure>`,
      `<ul class="toggle"><li><details open=""><summary>${words(3)}</summary><p>${words(12)}</p></details></li></ul>`,
      `<pre class="code"><code class="language-JavaScript">const value = ${index};\nconsole.log(value);</code></pre>`,
      `<div class="column-list"><div class="column" style="width:50%"><p>${words(8)}</p></div><div class="column" style="width:50%"><p>${words(8)}</p></div></div>`,
      `<table class="simple-table"><thead><tr><td>${words(1)}</td><td>${words(1)}</td></tr></thead><tbody><tr><td>${words(2)}</td><td>${words(2)}</td></tr></tbody></table>`,
      `<figure class="equation"><div class="equation-container"><annotation encoding="application/x-tex">x^${index % 9}</annotation></div></figure>`,
    ].join('');
    const header = `<header><h1 class="page-title">${words(3)}</h1><table class="properties"><tbody><tr class="property-row"><th>Tags</th><td><span class="selected-value">${words(1)}</span></td></tr></tbody></table></header>`;
    return `<html><head><meta charset="utf-8"><title>page</title><style>body{}</style></head><body><article id="${ID(index)}" class="page sans">${header}<div class="page-body">${blocks}${blocks}</div></article></body></html>`;
  });
}

const links = { attachment: () => null, page: (href: string) => (/\.html$/.test(href) ? { title: 'Page' } : null) };

/** Our conversion of every page; answers the summed length of the Markdown. */
export function convertOurs(pages: readonly string[]): number {
  let length = 0;
  for (const page of pages) length += notionHtmlToMarkdown(page, links).markdown.length;
  return length;
}

/** Turndown on the same pages; answers the summed length of its Markdown. */
export function convertTurndown(pages: readonly string[]): number {
  const service = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced' });
  let length = 0;
  for (const page of pages) length += service.turndown(page).length;
  return length;
}
