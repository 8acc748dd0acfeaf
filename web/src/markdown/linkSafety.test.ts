import { afterEach, describe, expect, it, vi } from 'vitest';
import { inlineRenderedFavicons, inlineSameOriginImages } from './inlineImages';
import { faviconUrl, isAllowedLink, isAllowedPictureSource, registerAssetSource } from './linkSafety';
import { renderMarkdown } from './render';

const web = { demo: false, nativeShell: false, webAppHost: 'app.example.net' };

describe('addresses', () => {
  it.each([
    ['https://www.Example.com/a', '/favicon?domain=example.com'],
    ['http://localhost:3000', null],
    ['http://printer.local/', null],
    ['http://10.1.2.3/', null],
    ['http://172.20.0.1/', null],
    ['http://172.32.0.1/', '/favicon?domain=172.32.0.1'],
    ['http://192.168.1.1/', null],
    ['http://169.254.0.1/', null],
    ['http://[fd00::1]/', null],
    ['http://[::1]/', null],
    ['mailto:a@b.c', null],
  ])('site icon of %s', (target, icon) => {
    expect(faviconUrl(target, web)).toBe(icon);
  });

  it('prefixes the web-app host on the desktop and gives none in demo mode', () => {
    expect(faviconUrl('https://example.com', { ...web, nativeShell: true })).toBe('https://app.example.net/favicon?domain=example.com');
    expect(faviconUrl('https://example.com', { ...web, demo: true })).toBeNull();
  });

  it.each([
    ['https://a', true], ['mailto:x@y.z', true], ['tel:123', true], ['#top', true],
    ['java\nscript:alert(1)', false], ['ftp://x', false], ['relative/path', false],
  ])('link %j', (address, allowed) => {
    expect(isAllowedLink(address)).toBe(allowed);
  });

  it('allows asset pictures only once registered and site icons only while on', () => {
    expect(isAllowedPictureSource('http://asset.localhost/pic.png')).toBe(false);
    registerAssetSource('http://asset.localhost/pic.png');
    expect(isAllowedPictureSource('http://asset.localhost/pic.png')).toBe(true);
    expect(isAllowedPictureSource('data:image/png;base64,AA==')).toBe(true);
    expect(isAllowedPictureSource('data:text/html,x')).toBe(false);
    localStorage.setItem('tessellarium.favicons', '0');
    expect(isAllowedPictureSource('/favicon?domain=a.com')).toBe(false);
    expect(renderMarkdown('[x](https://example.com)')).not.toContain('zq-favicon');
    localStorage.removeItem('tessellarium.favicons');
    expect(renderMarkdown('[x](https://example.com)')).toContain('class="zq-favicon"');
  });
});

describe('inlining pictures', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('replaces same-origin pictures once each and respects the length cap', async () => {
    const fetchMock = vi.fn(async () => new Response(new Blob(['x'], { type: 'image/png' })));
    vi.stubGlobal('fetch', fetchMock);
    const text = '![a](/pic.png) ![b](/pic.png) ![c](https://elsewhere.example/x.png) ![d](//evil/x.png)';
    const result = await inlineSameOriginImages(text);
    expect(result).toMatch(/^!\[a\]\(data:image\/png;base64,eA==\) !\[b\]\(data:image\/png;base64,eA==\) !\[c\]\(https/);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(await inlineSameOriginImages(text, text.length)).toBe(text);
  });

  it('inlines icon data and removes icons that stay on the service', async () => {
    vi.stubGlobal('fetch', vi.fn(async (url: string) => (url.includes('good')
      ? new Response(new Blob(['i'], { type: 'image/png' }))
      : new Response(new Blob(['<svg/>'], { type: 'image/svg+xml' })))));
    const html = '<a><img class="zq-favicon" src="/favicon?domain=good.com">a</a><a><img class="zq-favicon" src="/favicon?domain=bad.com">b</a>';
    const result = await inlineRenderedFavicons(html);
    expect(result).toContain('src="data:image/png;base64,aQ=="');
    expect(result).not.toContain('bad.com');
  });
});
