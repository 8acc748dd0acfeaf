// The measured functions of the clip bench, run in Chromium where pages are parsed: the app's
// clipHtml on a 2 MB article page, and beside it Readability alone (parse included) and Turndown
// alone on the article Readability found, the sum of the two being the peer.
import { Readability } from '@mozilla/readability';
import TurndownService from 'turndown';
import { clipHtml } from '../../web/src/clipping/clipHtml';
import { seededRandom } from '../../web/src/testing/seededRandom';

const URL_OF_PAGE = 'https://news.example/2026/03/04/a-long-report';
const WORDS = 'river bridge survey team measured mapped crossing stone water bank north south current depth width morning evening report'.split(' ');

/** An article page of about `bytes` characters: navigation, the article's sections with pictures, lists, tables, code and links, and a footer. */
export function makePage(bytes = 2_000_000): string {
  const random = seededRandom(49);
  const word = () => WORDS[Math.floor(random() * WORDS.length)]!;
  const sentence = (count: number) => Array.from({ length: count }, word).join(' ');
  const parts: string[] = [];
  let size = 0;
  let section = 0;
  while (size < bytes) {
    section += 1;
    const block = [
      `<h2 id="s${section}">${sentence(5)}</h2>`,
      `<p>${sentence(60)} <a href="/related/${section}">${sentence(3)}</a> ${sentence(40)} <em>${sentence(4)}</em>.</p>`,
      `<p>${sentence(80)}<sup><a href="#fn${section}">${section}</a></sup>.</p>`,
      `<figure><img src="/img/${section}.jpg" srcset="/img/${section}-400.jpg 400w, /img/${section}-1600.jpg 1600w" alt="${sentence(4)}"><figcaption>${sentence(10)}</figcaption></figure>`,
      `<ul>${Array.from({ length: 5 }, () => `<li>${sentence(12)}</li>`).join('')}</ul>`,
      section % 4 === 0 ? `<table><tr><th>${word()}</th><th>${word()}</th></tr>${Array.from({ length: 6 }, () => `<tr><td>${sentence(2)}</td><td>${Math.floor(random() * 1000)}</td></tr>`).join('')}</table>` : '',
      section % 5 === 0 ? `<pre><code class="language-js">const ${word()} = ${Math.floor(random() * 100)};\nconsole.log(${word()});</code></pre>` : '',
      `<blockquote><p>${sentence(30)}</p></blockquote>`,
    ].join('\n');
    parts.push(block);
    size += block.length;
  }
  return `<!doctype html><html><head><meta charset="utf-8"><title>A long report</title>
<meta property="og:type" content="article"><meta property="og:image" content="https://news.example/lead.jpg">
<script type="application/ld+json">{"@type":"NewsArticle","headline":"A long report","author":{"name":"Ada Field"},"datePublished":"2026-03-04"}</script></head>
<body><nav>${Array.from({ length: 30 }, (_, index) => `<a href="/n/${index}">${word()}</a>`).join(' ')}</nav>
<article><h1>A long report</h1>${parts.join('\n')}</article>
<footer>${sentence(40)}</footer></body></html>`;
}

declare global {
  interface Window {
    benchPage: number;
    benchOurs(): number;
    benchPeer(): number;
    benchCheck(): { ours: number; peer: number };
  }
}

let page = '';
let article = '';

function peerReadability(): { ms: number; content: string } {
  const started = performance.now();
  const doc = new DOMParser().parseFromString(page, 'text/html');
  const found = new Readability(doc).parse();
  return { ms: performance.now() - started, content: found?.content ?? '' };
}

function peerTurndown(html: string): { ms: number; markdown: string } {
  const started = performance.now();
  const markdown = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced' }).turndown(html);
  return { ms: performance.now() - started, markdown };
}

page = makePage();
article = peerReadability().content;
window.benchPage = page.length;
window.benchOurs = () => {
  const started = performance.now();
  const clip = clipHtml(page, URL_OF_PAGE, 'main');
  if (!clip) throw new Error('no clip');
  return performance.now() - started;
};
window.benchPeer = () => peerReadability().ms + peerTurndown(article).ms;
// Both sides make Markdown of the same article: their lengths are printed beside the times.
window.benchCheck = () => ({ ours: clipHtml(page, URL_OF_PAGE, 'main')?.markdown.length ?? 0, peer: peerTurndown(article).markdown.length });
