// The small site web clipping is checked against, in Chromium and through the desktop program: an
// article with the markup the clipper has rules for, pages that refresh, redirect, refuse or hold
// too many pictures, and the pictures themselves as real PNG files.
import { randomBytes } from 'node:crypto';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
/** A real PNG of `width` × `height`: one colour, or noise that does not compress. */
export function png(width, height, { shade = 0, noise = false } = {}) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y += 1) rows.push(Buffer.from([0]), noise ? randomBytes(width * 3) : Buffer.alloc(width * 3, shade));
  const pixels = deflateSync(Buffer.concat(rows), { level: noise ? 0 : 6 });
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}

export const PROSE = Array.from({ length: 6 }, (_, index) => `<p>Paragraph ${index + 1} of the field report tells how the river crossing was surveyed, measured and mapped over three long weeks by the survey team.</p>`).join('\n');

export const page = (head, body) => `<!doctype html><html><head><meta charset="utf-8">${head}</head><body>${body}</body></html>`;

const ARTICLE = page(
  `<title>Site title | Survey</title>
   <script type="application/ld+json">${JSON.stringify({ '@context': 'https://schema.org', '@graph': [{ '@type': 'WebSite', name: 'Survey site' }, { '@type': 'NewsArticle', headline: 'Crossing the river', author: [{ name: 'Ada Field' }, { name: 'Bo Stream' }], datePublished: '2026-03-04', publisher: { name: 'Survey Weekly' } }] })}</script>`,
  `<nav><a href="/">Home</a> <a href="/about">About</a></nav>
   <article>
     <h1>Crossing the river</h1>
     ${PROSE}
     <figure><img src="/pic/figure.png" alt="The bridge"><figcaption>The old bridge at dawn</figcaption></figure>
     <p>Lazy: <img src="/spacer.gif" data-src="/pic/lazy.png" alt="Lazy one"> and set: <img srcset="/pic/small.png 400w, /pic/wide.png 1600w, /pic/huge.png 3000w" alt="From a set"></p>
     <p>Tiny mark <img src="/pic/icon.png" width="40" height="40" alt="icon"> inline.</p>
     <table><tr><td><p>Layout cell one says hello.</p></td><td><p>Layout cell two says goodbye.</p></td></tr></table>
     <table><tr><td>Size</td><td>Weight</td></tr><tr><td>10</td><td>20</td></tr></table>
     <pre><code class="language-python">print("ok")</code></pre>
     <p>Read <a href="https://example.org/more">more here</a> and note<a href="#fn1">[1]</a>.</p>
   </article>`,
);

const INLINE_HTML = page(
  '<title>Tables</title>',
  `<article><h1>Table with an empty head</h1>${PROSE}<p><img src="/pic/figure.png" alt="dropped"></p>
   <table><thead></thead><tbody><tr><td>a &amp; b</td><td>c</td></tr><tr><td>d</td><td>e</td></tr></tbody></table></article>`,
);

const manyPictures = (count, prefix) =>
  page('<title>Gallery</title>', `<article><h1>Gallery</h1>${PROSE}${Array.from({ length: count }, (_, index) => `<p><img src="/${prefix}/${index}.png" alt="Shot ${index}"></p>`).join('')}</article>`);

/** What each path of the site answers, as [status, headers, body]; `host` is the site's name. */
export function clipSiteAnswers(host) {
  const answers = new Map();
  const html = (body) => [200, { 'content-type': 'text/html; charset=utf-8' }, body];
  const picture = (bytes) => [200, { 'content-type': 'image/png' }, bytes];
  answers.set('/article', html(ARTICLE));
  for (const [name, shade] of [['figure', 10], ['lazy', 40], ['small', 70], ['wide', 100], ['huge', 130], ['icon', 160]]) answers.set(`/pic/${name}.png`, picture(png(120, 80, { shade })));
  answers.set('/inline', html(INLINE_HTML));
  answers.set('/quick', html(page('<meta http-equiv="refresh" content="3; url=/article">', '<p>Moving…</p>')));
  answers.set('/slow', html(page('<title>Slow</title><meta http-equiv="refresh" content="10; url=/article">', `<article><h1>Staying here</h1>${PROSE}</article>`)));
  answers.set('/moved', [301, { location: `https://${host}:PORT/article` }, '']);
  answers.set('/forbidden', [403, { 'content-type': 'text/html' }, 'no']);
  answers.set('/notapicture', html(page('<title>Odd</title>', `<article><h1>Odd picture</h1>${PROSE}<p><img src="/pic/page.png" alt="Not one"></p></article>`)));
  answers.set('/pic/page.png', html('<p>I am a page</p>'));
  answers.set('/many', html(manyPictures(21, 'many')));
  for (let index = 0; index < 21; index += 1) answers.set(`/many/${index}.png`, picture(png(60, 60, { shade: index * 10 })));
  answers.set('/big', html(manyPictures(4, 'big')));
  Array.from({ length: 4 }, () => png(1200, 1200, { noise: true })).forEach((bytes, index) => answers.set(`/big/${index}.png`, picture(bytes)));
  answers.set('/empty', html(page('<title>Nothing</title>', '<div><img src="/pic/figure.png"></div>')));
  // The lead picture: put first when the article does not show it, under another size of the same file it does.
  const lead = (image, shown) => html(page(`<title>Lead</title><meta property="og:type" content="article"><meta property="og:image" content="${image}">`, `<article><h1>Lead</h1>${PROSE}<p><img src="${shown}" alt="Shown"></p></article>`));
  answers.set('/lead-new', lead('/media/harbour-at-night.png', '/pic/figure.png'));
  answers.set('/lead-same', lead('/media/river-crossing-photo.png', '/thumbs/640px-river-crossing-photo_1200x800.png'));
  answers.set('/media/harbour-at-night.png', picture(png(90, 60, { shade: 200 })));
  answers.set('/thumbs/640px-river-crossing-photo_1200x800.png', picture(png(90, 60, { shade: 220 })));
  answers.set('/short', html(page('<title>Sign in</title>', '<article><h1>Sign in</h1><p>Please sign in to read this story today.</p></article>')));
  return answers;
}
