import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { engineWords, readWords } from '../quickAdd/quickAddWords';
import { readReminder } from '../syntax/reminders';
import { readTaskPriority } from '../syntax/taskTokens';
import { escapeTaskText, quickAddToCheckboxLine } from './quickTaskLine';

const context = { words: readWords(JSON.parse(readFileSync(resolve(process.cwd(), 'src/i18n/bundles/en/quickAdd.json'), 'utf8'))), engine: engineWords('en'), today: '2026-12-15', now: '10:00' };

// What a reader of the task line sees as its title: the tokens taken out and the escapes undone.
const titleOf = (line: string) => line.replace(/:p\[[123]\]|:remind\[[^\]]*\]/g, '').trim().replace(/\\(.)/g, '$1').replace(/&amp;/g, '&');

describe('quick task lines', () => {
  it.each([
    ['Call dentist tomorrow 9am p1', 'Call dentist', 1, { day: '2026-12-16', time: '09:00' }],
    ['Water plants every mon and thu', 'Water plants', null, { day: '2026-12-17', repeat: { mode: 'schedule', interval: 1, unit: 'w', weekdays: [1, 4] } }],
    ['Trip May 12-15', 'Trip', null, { start: '2027-05-12', day: '2027-05-15' }],
    ['Fix *bold* [link] | pipe 1h before', 'Fix *bold* [link] | pipe 1h before', null, null],
    ['# not a heading tomorrow', '# not a heading', null, { day: '2026-12-16' }],
    ['tomorrow', 'tomorrow', null, null],
  ])('%s reads back with the same title and reminder', (text, title, priority, reminder) => {
    const line = quickAddToCheckboxLine(text, context);
    expect(titleOf(line)).toBe(title);
    expect(readTaskPriority(line)).toBe(priority);
    expect(readReminder(line)).toEqual(reminder);
  });

  it('leaves times alone when asked', () => {
    expect(readReminder(quickAddToCheckboxLine('Call tomorrow 9am', context, false))).toEqual({ day: '2026-12-16' });
  });

  it.each([
    ['1. first', '1\\. first'],
    ['- item', '\\- item'],
    ['> quote', '\\> quote'],
    ['a == b', 'a =\\= b'],
    ['snake_case _edge_', 'snake_case \\_edge\\_'],
    ['&amp; and & alone', '&amp;amp; and & alone'],
  ])('escapes %s', (text, escaped) => {
    expect(escapeTaskText(text)).toBe(escaped);
  });
});
