import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NativeInternals } from './internals';

const ID = '0a0a0a0a-1111-2222-3333-44444444abcd';

afterEach(() => {
  delete window.__TESSELLARIUM_INTERNALS__;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
  vi.resetModules();
});

describe('opening a link in the browser build', () => {
  it.each<[string, string, { allowStoreScheme?: boolean }, unknown[] | null]>([
    ['a web page, in a tab of its own', 'https://example.com/a?b=1', {}, ['https://example.com/a?b=1', '_blank', 'noopener,noreferrer']],
    ['a mail link, from this tab', 'mailto:someone@example.com', {}, ['mailto:someone@example.com', '_self']],
    ['a text message', 'SMS:+123', {}, ['sms:+123', '_self']],
    ['a path of this site', '/help/links', {}, [`${location.origin}/help/links`, '_blank', 'noopener,noreferrer']],
    ['a store page when allowed', 'itms-apps://apps.apple.com/app/id1', { allowStoreScheme: true }, ['itms-apps://apps.apple.com/app/id1', '_self']],
    ['a store page otherwise', 'itms-apps://apps.apple.com/app/id1', {}, null],
    ['script', 'javascript:alert(1)', {}, null],
    ['script split by a line feed', 'java\nscript:alert(1)', {}, null],
    ['script in capitals behind blanks', '  JavaScript:alert(1)', {}, null],
    ['a local file', 'file:///etc/passwd', {}, null],
    ['an inline document', 'data:text/html,<b>x</b>', {}, null],
    ['a protocol-relative address', '//evil.example/x', {}, null],
    ['a note link with no notes view to open it', `tessellarium://note/${ID}`, {}, null],
  ])('%s', async (_case, url, options, call) => {
    const { openExternal } = await import('./links');
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal(url, options);
    expect(opened.mock.calls).toEqual(call === null ? [] : [call]);
  });

  it('hands note links of either form to the notes view and nothing leaves', async () => {
    const { openExternal, setNoteLinkHandler } = await import('./links');
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const handler = vi.fn();
    setNoteLinkHandler(handler);
    await openExternal(`tessellarium://note/${ID.toUpperCase()}/h-1e8e3ad5`);
    await openExternal(`${location.origin}/note#${ID}`);
    expect(handler.mock.calls).toEqual([[{ id: ID, heading: 'h-1e8e3ad5' }], [{ id: ID }]]);
    expect(opened).not.toHaveBeenCalled();
  });
});

describe('opening a link in the program', () => {
  let invoke: ReturnType<typeof vi.fn<NativeInternals['invoke']>>;
  beforeEach(() => {
    invoke = vi.fn<NativeInternals['invoke']>(async () => null);
    window.__TESSELLARIUM_INTERNALS__ = { invoke, listen: vi.fn(async () => () => {}), emit: vi.fn(), emitTo: vi.fn(), metadata: { currentWindow: { label: 'main' } } };
  });

  it('asks the host to open allowed links with the system handler, and only those', async () => {
    const { openExternal } = await import('./links');
    for (const url of ['https://example.com/', 'tel:+123', 'file:///etc/passwd', 'javascript:alert(1)', `tessellarium://note/${ID}`, 'tessellarium://signin?code=1']) await openExternal(url);
    expect(invoke.mock.calls.map((call) => [call[0], call[1]])).toEqual([
      ['open_url', { url: 'https://example.com/', with: null }],
      ['open_url', { url: 'tel:+123', with: null }],
    ]);
  });

  it('logs a failed open instead of throwing when asked quietly', async () => {
    invoke.mockRejectedValue(new Error('no handler'));
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { openExternal, openExternalQuietly } = await import('./links');
    await expect(openExternal('https://example.com/')).rejects.toThrow('no handler');
    await expect(openExternalQuietly('https://example.com/')).resolves.toBeUndefined();
    expect(warned).toHaveBeenCalledWith('[links] could not open', 'https://example.com/', expect.any(Error));
  });
});

describe('the click router', () => {
  type Case = {
    html: string;
    click?: MouseEventInit;
    touch?: boolean;
    linkModifier?: boolean;
    prevented: boolean;
    opened: string | null;
  };
  const site = location.origin;
  it.each<[string, Case]>([
    ['a web link in plain text opens outside', { html: '<a href="https://example.com/">x</a>', prevented: true, opened: 'https://example.com/' }],
    ['a script link does nothing at all', { html: '<a href="javascript:alert(1)">x</a>', prevented: false, opened: null }],
    ['a file link does nothing at all', { html: '<a href="file:///etc/passwd">x</a>', prevented: false, opened: null }],
    ['a link to this page in a new tab is held back', { html: `<a href="${site}/x" target="_blank">x</a>`, prevented: true, opened: null }],
    ['Ctrl on a link to this page is held back', { html: `<a href="${site}/x">x</a>`, click: { ctrlKey: true }, prevented: true, opened: null }],
    ['a relative link in a new tab is held back', { html: '<a href="x.html" target="_blank">x</a>', prevented: true, opened: null }],
    ['a link to this page in place also leaves the one way out', { html: `<a href="${site}/x">x</a>`, prevented: true, opened: `${site}/x` }],
    ['in editable text only the editor decides', { html: '<div contenteditable="true"><a href="https://example.com/">x</a></div>', prevented: true, opened: null }],
    ['a touch in editable text opens', { html: '<div contenteditable="true"><a href="https://example.com/">x</a></div>', touch: true, prevented: true, opened: 'https://example.com/' }],
    ['a plain click in a read-only editor waits for the modifier when set', { html: '<div class="ProseMirror" contenteditable="false"><a href="https://example.com/">x</a></div>', linkModifier: true, prevented: true, opened: null }],
    ['the modifier opens it', { html: '<div class="ProseMirror" contenteditable="false"><a href="https://example.com/">x</a></div>', linkModifier: true, click: { ctrlKey: true }, prevented: true, opened: 'https://example.com/' }],
    ['the secondary button is not a click on the link', { html: '<a href="https://example.com/">x</a>', click: { button: 1 }, prevented: false, opened: null }],
  ])('%s', async (_case, { html, click = {}, touch = false, linkModifier = false, prevented, opened }) => {
    const { routeLinkClick } = await import('./links');
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    document.body.innerHTML = html;
    // Installed as the application root installs it: capturing, on the document.
    const route = (event: MouseEvent) => routeLinkClick(event, { isTouch: touch, linkModifier, isModifier: (e) => e.ctrlKey });
    document.addEventListener('click', route, true);
    // The page's own default action is not what is under test.
    document.body.addEventListener('click', (event) => event.preventDefault());
    let seen = false;
    document.body.addEventListener('click', (event) => (seen = event.defaultPrevented), true);
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, ...click });
    document.querySelector('a')!.dispatchEvent(event);
    document.removeEventListener('click', route, true);
    await Promise.resolve();
    expect(seen).toBe(prevented);
    expect(open.mock.calls.map((call) => call[0])).toEqual(opened === null ? [] : [opened]);
  });

  it('lets the quick-note guide take its help links, unless a modifier is held', async () => {
    const { routeLinkClick, setVedudHelpHandler } = await import('./links');
    vi.spyOn(window, 'open').mockReturnValue(null);
    const help = vi.fn(() => true);
    setVedudHelpHandler(help);
    document.body.innerHTML = '<a href="https://example.com/help" data-zq-vedud-help=" shortcut "><b>x</b></a>';
    const route = (event: MouseEvent) => routeLinkClick(event, { isTouch: false, linkModifier: false, isModifier: () => false });
    document.addEventListener('click', route, true);
    const plain = new MouseEvent('click', { bubbles: true, cancelable: true });
    document.querySelector('b')!.dispatchEvent(plain);
    expect(help).toHaveBeenCalledWith('shortcut');
    expect(plain.defaultPrevented).toBe(true);
    const shifted = new MouseEvent('click', { bubbles: true, cancelable: true, shiftKey: true });
    document.querySelector('b')!.dispatchEvent(shifted);
    document.removeEventListener('click', route, true);
    expect(help).toHaveBeenCalledTimes(1);
  });
});

describe('a note link the web address opened', () => {
  const NOW = 1_700_000_000_000;
  afterEach(() => {
    sessionStorage.clear();
    history.replaceState(null, '', '/');
  });

  it.each<[string, string, boolean, object | null, string]>([
    ['a heading', `/note#${ID.toUpperCase()}/h-1e8e3ad5`, false, { id: ID, heading: 'h-1e8e3ad5', at: NOW }, '/'],
    ['demo mode', `/note?demo=1#${ID}`, true, { id: ID, at: NOW }, '/?demo=1'],
    ['no note in it: the address is cleaned all the same', '/note#../../etc', false, null, '/'],
    ['a trailing slash is no note link', `/note/#${ID}`, false, null, '/'],
    ['another page is left alone', `/notes#${ID}`, false, null, `/notes#${ID}`],
  ])('%s', async (_case, address, demo, kept, after) => {
    const { capturePendingShortcut, takePendingShortcut } = await import('./links');
    history.replaceState(null, '', address);
    capturePendingShortcut(demo, NOW);
    expect(location.pathname + location.search + location.hash).toBe(after);
    expect(takePendingShortcut(NOW + 1)).toEqual(kept);
    expect(takePendingShortcut(NOW + 1)).toBeNull();
  });

  it('drops a kept link once it is too old', async () => {
    const { capturePendingShortcut, peekPendingShortcut } = await import('./links');
    history.replaceState(null, '', `/note#${ID}`);
    capturePendingShortcut(false, NOW);
    expect(peekPendingShortcut(NOW + 1_800_000)).not.toBeNull();
    expect(peekPendingShortcut(NOW + 1_800_001)).toBeNull();
    expect(sessionStorage.getItem('tessellarium.shortcut.pending')).toBeNull();
  });
});
