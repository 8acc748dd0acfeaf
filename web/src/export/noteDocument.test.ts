import { describe, expect, it } from 'vitest';
import { normalizePageNumbers } from '../settings/pagePrefs';
import { buildNoteHtmlDocument, EXPORT_CSP, type DocumentSettings, type NoteDocumentInput } from './noteDocument';
import { contactSheetOf, type FieldWords } from './vaultFields';

const settings = (over: Partial<DocumentSettings> = {}): DocumentSettings => ({
  language: 'de', lineSpacing: 'normal', nestedNumbers: 'flat', pageNumbers: normalizePageNumbers(undefined), noteFont: 'serif', checkedTasks: 'fade-strike',
  formatTime: (iso) => `at ${iso}`, scheduleLine: 'Thu 5 Mar 2026 · 09:00', untitled: 'Ohne Titel', vaultFields: null, ...over,
});

const input = (over: Partial<NoteDocumentInput> = {}): NoteDocumentInput => ({
  item: { title: '  Plan <b>  ', body: '# Heading\n\nText', tags: ['work'], createdAt: '2026-01-01', updatedAt: '2026-01-02', editedAt: '2026-01-03' },
  folderPath: ['Work', 'Q1'], bare: false, pageBackground: '#ffffff', settings: settings(), ...over,
});

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

describe('note document', () => {
  it('stands on its own: a policy that forbids fetching, the language, an escaped title and the header lines', () => {
    const html = buildNoteHtmlDocument(input());
    const doc = parse(html);
    expect(html.startsWith('<!doctype html>')).toBe(true);
    expect(doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content')).toBe(EXPORT_CSP);
    expect(doc.documentElement.lang).toBe('de');
    expect(doc.documentElement.hasAttribute('data-page-bg')).toBe(false);
    expect(doc.title).toBe('Plan <b>');
    expect(doc.querySelector('h1.note-title')?.textContent).toBe('Plan <b>');
    expect([...doc.querySelectorAll('.note-head p')].map((line) => [line.className, line.textContent])).toEqual([
      ['meta schedule', 'Thu 5 Mar 2026 · 09:00'], ['meta', 'at 2026-01-03'], ['note-folder', 'Work / Q1'], ['tags', '#work'],
    ]);
    expect(doc.querySelector('article.content h1')?.textContent).toBe('Heading');
  });

  it('leaves the date, folder, tag and schedule lines out when bare, and names an untitled item', () => {
    const doc = parse(buildNoteHtmlDocument(input({ bare: true, item: { ...input().item, title: '   ' } })));
    expect(doc.querySelectorAll('.note-head p')).toHaveLength(0);
    expect(doc.querySelector('h1.note-title')?.textContent).toBe('Ohne Titel');
  });

  it('marks a tinted page and paints its printed pages', () => {
    const html = buildNoteHtmlDocument(input({ pageBackground: '#fef6d5' }));
    expect(parse(html).documentElement.getAttribute('data-page-bg')).toBe('#fef6d5');
    expect(html).toContain('rgba(10, 10, 10, 0.14)');
    expect(html).toMatch(/@page \{[^}]*background: #fef6d5;/);
  });

  it.each([
    ['center', 'of', '@bottom-center { content: counter(page) " / " counter(pages);'],
    ['left', 'number', '@bottom-left { content: counter(page);'],
  ])('numbers printed pages at the %s as "%s"', (placement, format, rule) => {
    const html = buildNoteHtmlDocument(input({ settings: settings({ pageNumbers: normalizePageNumbers({ placement, format }) }) }));
    expect(html).toContain('margin: 18mm 20mm 20mm 20mm');
    expect(html).toContain(rule);
  });

  it('writes a "<" of a device font as a CSS escape, so the style element cannot be closed from it', () => {
    const html = buildNoteHtmlDocument(input({ settings: settings({ noteFont: 'Evil</style><script>alert(1)</script>' }) }));
    expect(html).not.toContain('</style><script>');
    expect(html).toContain('Evil\\3c /style>');
    expect(parse(html).querySelector('script')).toBeNull();
  });

  it('lists the logged tracker values between the header and the content, escaped, and leaves the section out without any', () => {
    const trackers = { heading: 'Trackers', rows: [{ label: 'Mood', value: '7' }, { label: '<Pain>', value: 'Yes & no' }] };
    const doc = parse(buildNoteHtmlDocument(input({ settings: settings({ trackers }) })));
    const section = doc.querySelector('.page > header.note-head + section.trackers');
    expect(section?.nextElementSibling?.matches('article.content')).toBe(true);
    expect(section?.querySelector('h2')?.textContent).toBe('Trackers');
    expect([...section!.querySelectorAll('dl.tracker-list .tracker-row')].map((row) => [row.querySelector('dt')?.textContent, row.querySelector('dd')?.textContent])).toEqual([
      ['Mood', '7'], ['<Pain>', 'Yes & no'],
    ]);
    expect(parse(buildNoteHtmlDocument(input({ settings: settings({ trackers: { heading: 'Trackers', rows: [] } }) }))).querySelector('.trackers')).toBeNull();
  });

  it('shows a vault item as an escaped field table with its notes and files', () => {
    const vaultFields = {
      fields: [{ label: 'Password', value: '<x>&', secret: true, mono: true }, { label: 'User', value: 'me', secret: false, mono: false }],
      notes: 'first\n\n\nafter gap', notesLabel: 'Notes', files: ['a<b>.pdf'], filesLabel: 'Files',
    };
    const doc = parse(buildNoteHtmlDocument(input({ item: { ...input().item, body: '{"password":"<x>&"}' }, settings: settings({ vaultFields }) })));
    const rows = [...doc.querySelectorAll('table.vault-fields tr')].map((row) => [row.querySelector('th')?.textContent, row.querySelector('td')?.textContent, row.querySelector('td')?.className]);
    expect(rows).toEqual([['Password', '<x>&', 'mono'], ['User', 'me', '']]);
    const blocks = doc.querySelectorAll('.vault-notes');
    expect(blocks[0]?.textContent).toContain('after gap');
    expect(blocks[1]?.querySelector('li')?.textContent).toBe('a<b>.pdf');
    expect(doc.body.textContent).not.toContain('"password"');
  });

  it('shows a contact as a sheet: links only of safe kinds, its tile, role, groups and notes', () => {
    const words: FieldWords = {
      label: (key) => ({ 'contact.phone': 'Phone', 'contact.email': 'E-mail', 'contact.website': 'Website', 'contact.notes': 'Note', fullName: 'Name' })[key] ?? key,
      customField: 'Custom', notes: 'Notes', files: 'Files', yes: 'Ja', no: 'Nein',
      addressLines: (address) => [address.street, address.city], labelled: (group, label) => `${group} (${label})`, language: 'en',
    };
    const body = JSON.stringify({
      first: 'Ada', last: 'Lovelace', jobTitle: 'Analyst', org: 'Engines',
      phones: [{ label: 'mobile', value: '+44 (20) 7946#1' }],
      emails: [{ label: '', value: 'ada@example.com' }],
      urls: [{ label: '', value: 'https://ada.example' }, { label: 'old', value: 'javascript:alert(1)' }],
      addresses: [{ label: 'home', street: '12 St James', city: 'London', region: '', postal: '', country: '' }],
      notes: 'Met at **the** salon',
      sections: [{ id: 's', title: 'Club', fields: [{ id: 'f', label: 'Member', value: 'true', type: 'yesno' }] }],
    });
    const sheet = contactSheetOf('Ada Lovelace', body, words);
    const doc = parse(buildNoteHtmlDocument(input({ item: { ...input().item, title: 'Ada Lovelace', body }, settings: settings({ contactSheet: sheet }) })));
    expect(doc.querySelector('header.note-head.has-tile .contact-initials')?.textContent).toBe('AL');
    expect(doc.querySelector('.contact-role')?.textContent).toBe('Analyst, Engines');
    const groups = [...doc.querySelectorAll('section.contact-group')].map((group) => [
      group.querySelector('h2')?.textContent,
      [...group.querySelectorAll('.contact-row')].map((row) => [row.querySelector('dt')?.textContent, row.querySelector('dd')?.innerHTML]),
    ]);
    expect(groups).toEqual([
      ['Phone', [['mobile', '<a href="tel:+44207946%231">+44 (20) 7946#1</a>']]],
      ['E-mail', [['E-mail', '<a href="mailto:ada@example.com">ada@example.com</a>']]],
      ['contact.address', [['home', '12 St James<br>London']]],
      ['Website', [['Website', '<a href="https://ada.example">https://ada.example</a>'], ['old', 'javascript:alert(1)']]],
      ['Club', [['Member', 'Ja']]],
      ['Note', []],
    ]);
    expect(doc.querySelector('.contact-notes strong')?.textContent).toBe('the');
  });
});
