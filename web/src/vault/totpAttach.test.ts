import { describe, expect, it } from 'vitest';
import { item } from '../notesView/testItems';
import { domainNameLabel, planAttach, scoreLogin } from './totpAttach';

describe('domainNameLabel', () => {
  it.each([
    ['github.com', 'github'],
    ['www.github.com', 'github'],
    ['accounts.google.com', 'google'],
    ['bbc.co.uk', 'bbc'],
    ['www.amazon.com.au', 'amazon'],
    // A second level longer than three letters is the name itself.
    ['shop.example.de', 'example'],
    ['mybank.bank.uk', 'bank'],
    ['localhost', 'localhost'],
  ])('%s → %s', (domain, label) => expect(domainNameLabel(domain)).toBe(label));
});

describe('scoreLogin', () => {
  const login = (title: string, username: string, url: string) => ({ title, username, url });
  it.each([
    // username +4 (case-insensitive), issuer +3, e-mail domain +2
    ['username and title', { issuer: 'GitHub', account: 'Ada' }, login('GitHub', 'ada', ''), 7],
    ['all three', { issuer: 'Example', account: 'ada@example.com' }, login('Work', 'ada@example.com', 'https://login.example.com'), 9],
    ['title contains issuer', { issuer: 'Acme', account: '' }, login('Acme Corp portal', '', ''), 3],
    ['issuer contains title', { issuer: 'Acme Corporation', account: '' }, login('acme', '', ''), 3],
    ['issuer equals domain', { issuer: 'gitlab.com', account: '' }, login('Code', '', 'gitlab.com'), 3],
    ['label under two-letter TLD', { issuer: 'BBC', account: '' }, login('News', '', 'https://www.bbc.co.uk/'), 3],
    ['label contained in issuer', { issuer: 'Amazon Web Services', account: '' }, login('Cloud', '', 'aws.amazon.com'), 3],
    ['letters and digits only', { issuer: 'Open-AI', account: '' }, login('Chat', '', 'openai.com'), 3],
    ['one-letter issuer never matches', { issuer: 'x', account: '' }, login('x', '', 'x.com'), 0],
    ['two-letter label not found inside a longer issuer', { issuer: 'Hexagon', account: '' }, login('Other', '', 'ex.com'), 0],
    ['e-mail domain is a parent of the site', { issuer: '', account: 'ada@example.org' }, login('Mail', 'someone', 'https://mail.example.org'), 2],
    ['e-mail domain only resembles the site', { issuer: '', account: 'ada@ample.org' }, login('Mail', 'someone', 'https://example.org'), 0],
    ['empty account matches no empty username', { issuer: '', account: '' }, login('Site', '', ''), 0],
  ])('%s', (_name, scan, fields, score) => expect(scoreLogin(scan, fields)).toBe(score));
});

const login = (id: string, title: string, body: Record<string, string>, fields: Partial<Parameters<typeof item>[0]> = {}) =>
  item({ id, title, type: 'login', body: JSON.stringify(body), ...fields });

describe('planAttach', () => {
  const scan = { issuer: 'GitHub', account: 'ada' };
  const never = () => false;

  it('orders suggestions by score, then keyless, then newer; the rest newest first; preselects a strong keyless match', () => {
    const notes = [
      login('title-only', 'GitHub', {}, { updatedAt: '2026-05-01T00:00:00Z' }),
      login('best-with-key', 'GitHub', { username: 'ada', totp: 'JBSWY3DPEHPK3PXP' }, { updatedAt: '2026-06-01T00:00:00Z' }),
      login('best', 'GitHub', { username: 'ada' }, { updatedAt: '2026-01-01T00:00:00Z' }),
      login('old-other', 'Bank', {}, { updatedAt: '2025-01-01T00:00:00Z' }),
      login('new-other', 'Shop', {}, { updatedAt: '2026-07-01T00:00:00Z' }),
      login('trashed', 'GitHub', { username: 'ada' }, { trashed: 1 }),
      login('deleted', 'GitHub', { username: 'ada' }, { deleted: 1 }),
      login('locked', 'GitHub', { username: 'ada' }, { locked: 1 }),
      item({ id: 'note', title: 'GitHub', type: 'note' }),
    ];
    const plan = planAttach(scan, notes, never);
    expect(plan.suggested.map((candidate) => candidate.item.id)).toEqual(['best', 'best-with-key', 'title-only']);
    expect(plan.others.map((candidate) => candidate.item.id)).toEqual(['new-other', 'old-other']);
    expect(plan.preselected).toBe('best');
  });

  it.each([
    ['the top login has a key', [login('a', 'GitHub', { username: 'ada', totp: 'JBSWY3DPEHPK3PXP' })], never, null],
    ['the top login is PIN-protected', [login('a', 'GitHub', { username: 'ada' }, { pinProtected: 1 })], never, null],
    ['the top score is below 4', [login('a', 'GitHub', {})], never, null],
    ['no logins at all', [item({ type: 'note' })], never, 'new'],
  ] as const)('preselects nothing strong when %s', (_name, notes, locked, expected) => {
    expect(planAttach(scan, notes, locked).preselected).toBe(expected);
  });

  it('lists a gated login without reading or scoring it', () => {
    const notes = [login('gated', 'GitHub', { username: 'ada', totp: 'JBSWY3DPEHPK3PXP' }, { pinProtected: 1 })];
    const plan = planAttach(scan, notes, (note) => note.id === 'gated');
    expect(plan.suggested).toEqual([]);
    expect(plan.others).toMatchObject([{ gated: true, score: 0, key: '', username: '', hasKey: false }]);
    expect(plan.preselected).toBeNull();
  });
});
