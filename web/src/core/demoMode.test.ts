import { beforeEach, describe, expect, test } from 'vitest';
import { canonicalDemoAddress, clearFreshDemoCredentials, DEMO_SESSION_KEY, demoSessionIsFresh } from './demoMode';

const hosts = { webAppHost: 'app.example', demoHost: 'demo.example' };
const at = (url: string) => {
  const parsed = new URL(url);
  return { hostname: parsed.hostname, pathname: parsed.pathname, search: parsed.search, hash: parsed.hash };
};

describe('the demo address on the web hosts', () => {
  test.each([
    ['?demo=1 on the web-app root becomes /demo', 'https://app.example/?demo=1', '/demo'],
    ['other parameters stay', 'https://app.example/?demo=1&lang=de', '/demo?lang=de'],
    ['the catalogue fragment is kept', 'https://app.example/?demo=1#ui-catalog', '/demo#ui-catalog'],
    ['another fragment is dropped', 'https://app.example/demo/#note', '/demo'],
    ['a trailing slash goes on the demo host', 'https://demo.example/notes/', '/notes'],
    ['?demo=1 away from the root is left', 'https://app.example/note?demo=1', null],
    ['?demo=1 on the demo host is not rewritten', 'https://demo.example/?demo=1', null],
    ['nothing to change', 'https://app.example/demo', null],
    ['loopback is left alone', 'http://localhost/?demo=1', null],
    ['127.0.0.1 is left alone', 'http://127.0.0.1/demo/', null],
    ['another host is left alone', 'https://else.example/demo/', null],
  ])('%s', (_, url, expected) => {
    expect(canonicalDemoAddress(at(url), hosts)).toBe(expected);
  });

  test('without configured hosts nothing is rewritten', () => {
    expect(canonicalDemoAddress(at('https://app.example/?demo=1'), { webAppHost: '', demoHost: '' })).toBeNull();
  });
});

describe('a demo session', () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
  });

  const fill = () => {
    localStorage.setItem('tessellarium.phrase.demo', 'x');
    localStorage.setItem('tessellarium.phrase', 'real');
    localStorage.setItem('tessellarium.demo.settings', 'settings');
    sessionStorage.setItem('tessellarium.pin.demo', 'y');
  };
  const stores = () => ({ local: localStorage, session: sessionStorage });

  test('the first load of a tab session clears every ".demo" key and nothing else; later loads keep them', () => {
    fill();
    clearFreshDemoCredentials(true, stores());
    expect([localStorage.getItem('tessellarium.phrase.demo'), sessionStorage.getItem('tessellarium.pin.demo')]).toEqual([null, null]);
    expect([localStorage.getItem('tessellarium.phrase'), localStorage.getItem('tessellarium.demo.settings')]).toEqual(['real', 'settings']);
    expect(demoSessionIsFresh(sessionStorage)).toBe(true);
    expect(sessionStorage.getItem(DEMO_SESSION_KEY)).toBe('1');
    expect(demoSessionIsFresh(sessionStorage)).toBe(false);
    fill();
    clearFreshDemoCredentials(true, stores());
    expect(localStorage.getItem('tessellarium.phrase.demo')).toBe('x');
  });

  test('outside demo mode nothing is cleared', () => {
    fill();
    clearFreshDemoCredentials(false, stores());
    expect(localStorage.getItem('tessellarium.phrase.demo')).toBe('x');
  });

  test('a session storage that fails counts as fresh', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); }, removeItem: () => {} };
    expect(demoSessionIsFresh(broken)).toBe(true);
    expect(demoSessionIsFresh(null)).toBe(true);
  });
});
