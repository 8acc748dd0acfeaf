import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import shell from '../i18n/bundles/en/shell.json';
import { engineWords, readWords } from '../quickAdd/quickAddWords';
import { previewQuickLine, type PreviewDeps } from './quickPreview';

type Tree = { [key: string]: string | Tree };
const lookup = (tree: Tree, key: string, values: Record<string, unknown> = {}) => {
  const at = (path: string) => path.split('.').reduce<string | Tree | undefined>((node, part) => (typeof node === 'object' ? node[part] : undefined), tree);
  // A counted text is kept as key_one / key_other, as i18next reads it.
  const found = at(key) ?? (typeof values.count === 'number' ? at(`${key}_${values.count === 1 ? 'one' : 'other'}`) : undefined);
  const plural = typeof found === 'object' ? (found as Tree)[values.count === 1 ? 'one' : 'other'] : undefined;
  const text = typeof found === 'string' ? found : typeof plural === 'string' ? plural : key;
  return text.replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(values[name] ?? ''));
};
const notes = JSON.parse(readFileSync(resolve(process.cwd(), 'src/i18n/bundles/en/notes.json'), 'utf8')) as Tree;
const flatShell = (key: string, values?: Record<string, unknown>) => {
  const base = key.replace(/_(one|other)$/, '');
  const counted = values && typeof values.count === 'number' ? `${base}_${values.count === 1 ? 'one' : 'other'}` : key;
  return lookup(shell as unknown as Tree, (shell as Record<string, unknown>)[counted.split('.')[0]!] && counted.includes('.') ? counted : key, values);
};

const deps: PreviewDeps = {
  context: { words: readWords(JSON.parse(readFileSync(resolve(process.cwd(), 'src/i18n/bundles/en/quickAdd.json'), 'utf8'))), engine: engineWords('en'), today: '2026-12-15', now: '10:00', folders: [{ id: 'f1', name: 'Travel' }] },
  translate: (key, values) => lookup(notes, key.replace(/^notes:/, ''), values),
  shell: Object.assign(flatShell, { lng: 'en' }),
  language: 'en',
  switcher: { tagsAndFolders: true, createWords: ['add'], helpWords: ['help'] },
};

describe('previewQuickLine', () => {
  it.each([
    ['   ', null],
    ['oct 31', { title: 'Saturday, October 31, 2026', chips: [{ text: 'Open in Calendar', tone: 'info' }] }],
    ['oct 1 to oct 25', { title: 'Oct 1 - Oct 25', chips: [{ text: 'Count days', tone: 'info' }] }],
    ['milk, eggs >> groc', { title: 'milk, eggs', chips: [{ text: '→ groc', tone: 'success' }] }],
    ['Call dentist tomorrow 9am p1 >> Errands', { title: 'Call dentist', chips: [{ text: 'Wed, Dec 16, 2026 · 09:00', tone: 'info' }, { text: 'P1', tone: 'danger' }, { text: '→ Errands', tone: 'success' }], plain: 'Call dentist tomorrow 9am high priority >> Errands' }],
    ['+Dentist fri 3pm 1h before', { title: 'Dentist', chips: [{ text: 'Fri, Dec 18, 2026 · 15:00', tone: 'info' }, { text: '1 alert', tone: 'warning' }] }],
    ['+Dentist fri 3pm 1h and 10m before', { title: 'Dentist', chips: [{ text: 'Fri, Dec 18, 2026 · 15:00', tone: 'info' }, { text: '2 alerts', tone: 'warning' }] }],
    ['+Conference oct 20-25 /Travel task', { title: 'Conference', chips: [{ text: 'Wed, Oct 20, 2027 – Mon, Oct 25, 2027', tone: 'info' }, { text: '/Travel', tone: 'neutral' }, { text: 'Task', tone: 'neutral' }] }],
    ['>sync', { title: 'sync', chips: [{ text: 'Command', tone: 'info' }] }],
    ['#home', { title: '#home', chips: [{ text: 'Filter tags', tone: 'info' }] }],
    ['example.com', { title: 'https://example.com', chips: [{ text: 'Save or clip a link', tone: 'info' }] }],
    ['budget spreadsheet', { title: 'budget spreadsheet', chips: [{ text: 'Find in vault', tone: 'neutral' }] }],
  ])('%s', (text, expected) => {
    const preview = previewQuickLine(text, deps);
    if (expected === null) expect(preview).toBeNull();
    else expect({ ...preview, chips: preview!.chips.map((chip) => ({ ...chip, text: chip.text.replace(/\s/g, ' ') })) }).toEqual(expected);
  });

  it('describes a repeating item by its rule', () => {
    const preview = previewQuickLine('+Standup every weekday 9am', deps)!;
    expect(preview.title).toBe('Standup');
    expect(preview.chips[0]!.text).not.toMatch(/2026/);
  });
});
