import { describe, expect, it } from 'vitest';
import { chooseRoute, externalPageFor, isDemoMode, type RouteAddress } from './routes';

function address(url: string): RouteAddress {
  const parsed = new URL(url, 'http://127.0.0.1');
  return { hostname: parsed.hostname, pathname: parsed.pathname, search: parsed.search, hash: parsed.hash };
}

describe('routes', () => {
  it.each([
    ['/?demo=1#ui-catalog', 'web', 'catalogue'],
    ['/demo/#ui-catalog', 'web', 'catalogue'],
    ['/#ui-catalog', 'web', 'app'],
    ['/?demo=1#ui-catalog-x', 'web', 'app'],
    ['/index.html?vedud-window=1', 'web', 'app'],
    ['/index.html?vedud-window=1', 'desktop', 'vedud'],
    ['/?about-window', 'desktop', 'about'],
    ['/?about-window', 'web', 'app'],
    ['/?about-window&vedud-window', 'desktop', 'about'],
    ['/burn', 'web', 'burn'],
    ['/burn/', 'desktop', 'burn'],
    ['/burnt', 'web', 'app'],
    ['/', 'web', 'app'],
    ['/de/welcome', 'web', 'app'],
  ] as const)('%s on %s shows %s', (url, platform, expected) => {
    expect(chooseRoute(address(url), platform, '')).toBe(expected);
  });

  it.each([
    ['/demo', true],
    ['/demo/', true],
    ['/?demo=1', true],
    ['/?demo=0', false],
    ['/demos', false],
  ])('demo mode for %s: %s', (url, expected) => {
    expect(isDemoMode(address(url), '')).toBe(expected);
  });

  it('counts the demo host as demo mode', () => {
    expect(isDemoMode(address('http://demo.example/'), 'demo.example')).toBe(true);
    expect(isDemoMode(address('http://app.example/'), 'demo.example')).toBe(false);
  });

  it('leaves for the privacy and terms pages only when they are configured', () => {
    const pages = { privacyUrl: 'https://example.org/privacy', termsUrl: '' };
    expect(externalPageFor('/privacy/', pages)).toBe('https://example.org/privacy');
    expect(externalPageFor('/terms', pages)).toBeNull();
    expect(externalPageFor('/', pages)).toBeNull();
  });
});
