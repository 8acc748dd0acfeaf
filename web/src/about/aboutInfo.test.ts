import { describe, expect, it } from 'vitest';
import { ANNOUNCEMENTS, bugReportUrl, dismissOnSite, isWebAddress, readSiteDismissed, versionDetails, visibleAnnouncement, type Announcement } from './aboutInfo';
import { closesWindow } from './AboutWindow';

describe('version details and the bug report', () => {
  it.each([
    ['desktop', 'Linux', 'v1.2.3 (Linux app)', 'Linux app'],
    ['desktop', 'Windows', 'v1.2.3 (Windows app)', 'Windows app'],
    ['desktop', 'macOS', 'v1.2.3 (macOS app)', 'Mac app'],
    ['desktop', 'ChromeOS', 'v1.2.3 (Desktop app)', null],
    ['web', 'Linux', 'v1.2.3 (Web, Linux)', 'In a browser'],
    ['web', 'unknown', 'v1.2.3 (Web)', 'In a browser'],
  ] as const)('%s on %s', (kind, os, details, where) => {
    expect(versionDetails(kind, os, '1.2.3')).toBe(details);
    const report = new URL(bugReportUrl(kind, os, 'https://tracker.example/issues/', '1.2.3'));
    expect(report.origin + report.pathname).toBe('https://tracker.example/issues/new');
    expect(Object.fromEntries(report.searchParams)).toEqual({ template: 'bug_report.yml', version: '1.2.3', ...(where ? { where } : {}) });
  });

  it.each([
    ['https://example.org/help', true],
    ['http://example.org', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['tessellarium://note/x', false],
    ['/relative', false],
  ])('%s may leave the About window: %s', (address, allowed) => expect(isWebAddress(address)).toBe(allowed));
});

describe('announcements', () => {
  const both: Announcement = { ...ANNOUNCEMENTS[0]!, id: 'both-1', surface: 'both' };
  const list = [...ANNOUNCEMENTS, both];

  it('shows the first one for the surface (or both) that is not dismissed', () => {
    expect(visibleAnnouncement(list, 'site', [])?.id).toBe('oss-launch');
    expect(visibleAnnouncement(list, 'site', ['oss-launch'])?.id).toBe('both-1');
    expect(visibleAnnouncement(list, 'app', [])?.id).toBe('both-1');
    expect(visibleAnnouncement(list, 'app', ['both-1'])).toBeNull();
  });

  it('shows nothing in the application with this build\'s list', () => {
    expect(visibleAnnouncement(ANNOUNCEMENTS, 'app', [])).toBeNull();
  });

  it('keeps the pages\' dismissals in local storage, each id once, and reads a damaged record as none', () => {
    localStorage.clear();
    dismissOnSite('oss-launch');
    dismissOnSite('oss-launch');
    expect(readSiteDismissed()).toEqual(['oss-launch']);
    localStorage.setItem('tessellarium.announcementsDismissed', '{broken');
    expect(readSiteDismissed()).toEqual([]);
    localStorage.setItem('tessellarium.announcementsDismissed', '["a", 3, null]');
    expect(readSiteDismissed()).toEqual(['a']);
  });
});

describe('closing the About window', () => {
  const key = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>> = {}) => ({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
  it.each([
    ['Escape', key('Escape'), false, true],
    ['Ctrl+W', key('w', { ctrlKey: true }), false, true],
    ['Ctrl+Shift+W', key('W', { ctrlKey: true, shiftKey: true }), false, false],
    ['Cmd+W on a Mac', key('w', { metaKey: true }), true, true],
    ['Ctrl+W on a Mac', key('w', { ctrlKey: true }), true, false],
    ['a plain w', key('w'), false, false],
  ])('%s', (_, event, apple, closes) => expect(closesWindow(event, apple)).toBe(closes));
});
