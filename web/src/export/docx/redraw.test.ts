import { describe, expect, it } from 'vitest';
import { redrawPictures, svgBox, type Rasterizer } from './redraw';

const parse = (body: string) => new DOMParser().parseFromString(`<!doctype html><html><body>${body}</body></html>`, 'text/html');
const WEBP = 'data:image/webp;base64,UklGRiQAAABXRUJQ';
const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const SVG_PICTURE = 'data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=';
const DRAWN = new Uint8Array([1, 2, 3]);

/** A rasterizer that records what it was asked and fails for the addresses and drawings given. */
function fake(failing: (subject: string) => boolean = () => false) {
  const pictures: { address: string; limit: number; mayBeJpeg: boolean }[] = [];
  const drawings: { text: string; width: number; height: number; scale: number }[] = [];
  const raster: Rasterizer = {
    picture: async (address, options) => {
      pictures.push({ address, ...options });
      return failing(address) ? null : { bytes: DRAWN, naturalWidth: 1200 };
    },
    svg: async (text, width, height, scale) => {
      drawings.push({ text, width, height, scale });
      if (failing(text)) throw new Error('cannot draw');
      return DRAWN;
    },
  };
  return { raster, pictures, drawings };
}

describe('pictures redrawn for Word', () => {
  it('redraws WebP and SVG pictures under their own keys, leaves PNG alone, and keeps a picture that fails', async () => {
    const doc = parse(`<img src="${WEBP}"><img src="${PNG}"><img src="${SVG_PICTURE}" width="40"><img src="data:image/avif;base64,AAAA" alt="broken">`);
    const run = fake((address) => address.startsWith('data:image/avif'));
    const images = await redrawPictures(doc, run.raster);
    expect(run.pictures.map(({ address, limit, mayBeJpeg }) => [address.slice(0, 16), limit, mayBeJpeg])).toEqual([
      ['data:image/webp;', 1, true], ['data:image/svg+x', 2, false], ['data:image/avif;', 1, true],
    ]);
    expect([...doc.querySelectorAll('img')].map((picture) => [picture.getAttribute('src')!.slice(0, 22), picture.getAttribute('width')])).toEqual([
      ['zq-docx-img://1', '600'], [PNG.slice(0, 22), null], ['zq-docx-img://2', '40'], ['data:image/avif;base64', null],
    ]);
    expect([...images.keys()]).toEqual(['zq-docx-img://1', 'zq-docx-img://2']);
  });

  it('draws inline SVG in its inherited colour once per distinct drawing, and keeps a drawing that fails in that colour', async () => {
    const icon = '<svg viewBox="0 0 24 24" aria-label="Star"><path fill="currentColor" d="M0 0h24v24z"/></svg>';
    const doc = parse(`<p style="color: #aa0000"><span style="color: currentColor">${icon}</span></p><p style="color: #aa0000">${icon}</p><p>${icon.replace('Star', 'Bad')}</p>`);
    const run = fake((text) => text.includes('Bad'));
    const images = await redrawPictures(doc, run.raster);
    // Two identical drawings, one conversion; the failing one is tried once too.
    expect(run.drawings.map(({ width, height, scale }) => [width, height, scale])).toEqual([[24, 24, 2], [24, 24, 2]]);
    expect(run.drawings[0]!.text).toContain('fill="#aa0000"');
    const pictures = [...doc.querySelectorAll('img')].map((picture) => [picture.getAttribute('src'), picture.getAttribute('alt'), picture.getAttribute('width')]);
    expect(pictures).toEqual([['zq-docx-svg://1', 'Star', '24'], ['zq-docx-svg://1', 'Star', '24']]);
    const stored = images.get('zq-docx-svg://1') as { data: Uint8Array; fallback: Uint8Array };
    expect(new TextDecoder().decode(stored.data)).toContain('<path fill="#aa0000"');
    expect(stored.fallback).toBe(DRAWN);
    // The drawing that could not be drawn stays, painted in the default colour.
    expect(doc.querySelector('svg path')?.getAttribute('fill')).toBe('#4a4a4a');
  });

  it.each([
    ['full width with a view box', '<svg style="width: 100%" viewBox="0 0 1200 300"></svg>', { width: 600, height: 150 }],
    ['full width without a view box', '<svg width="100%"></svg>', { width: 600, height: 160 }],
    ['in a music block, small', '<div class="zq-abc"><svg viewBox="0 0 300 2"></svg></div>', { width: 300, height: 16 }],
    ['sized in em', '<svg width="2em" height="1.5rem"></svg>', { width: 28, height: 21 }],
    ['a width only, with a view box', '<svg width="10" viewBox="0 0 20 40"></svg>', { width: 10, height: 20 }],
    ['tiny attributes', '<svg width="2" height="3"></svg>', { width: 8, height: 8 }],
    ['no size, a wide view box', '<svg viewBox="0 0 900 90"></svg>', { width: 600, height: 60 }],
    ['no size at all', '<svg></svg>', { width: 15, height: 15 }],
  ])('sizes a drawing %s', (_name, html, size) => {
    expect(svgBox(parse(html).querySelector('svg')!)).toEqual(size);
  });
});
