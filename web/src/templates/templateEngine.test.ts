import dayjs from 'dayjs';
import advancedFormat from 'dayjs/plugin/advancedFormat';
import isoWeek from 'dayjs/plugin/isoWeek';
import { describe, expect, it } from 'vitest';
import { extractTemplatePrompts, formatTemplateDate, hasClipboardToken, listTemplateTokenLabels, resolveTemplate, resolveTemplateString, TEMPLATE_CURSOR_SENTINEL, type TemplateContext } from './templateEngine';

dayjs.extend(isoWeek);
dayjs.extend(advancedFormat);

// Saturday 31 January 2026, 09:05 local time.
const NOW = new Date(2026, 0, 31, 9, 5, 7);
const context: TemplateContext = { referenceDate: NOW, locale: 'en-GB', title: 'Weekly | review', folder: 'Work', tags: ['plan', '#q1'], noteId: 'n-1', makeUuid: () => 'u-1', weekStart: 1 };
const body = (text: string, more: Partial<TemplateContext> = {}) => resolveTemplateString(text, { ...context, ...more }, 'body').text;

describe('template tokens', () => {
  it.each([
    // Month moves keep the day of month, cut to the month's end.
    ['{{date+1m:YYYY-MM-DD}}', '2026-02-28'],
    ['{{date-1y:YYYY-MM-DD}}', '2025-01-31'],
    ['{{date+7d:YYYY-MM-DD}}', '2026-02-07'],
    ['{{DATE+2W:YYYY-MM-DD}}', '{{DATE+2W:YYYY-MM-DD}}'],
    ['{{date+2W:YYYY-MM-DD}}', '2026-02-14'],
    ['{{date+99999999d:YYYY}}', '2126'],
    ['{{tomorrow:dddd}} {{yesterday:D MMM}}', 'Sunday 30 Jan'],
    ['{{bow:YYYY-MM-DD}}..{{eow:YYYY-MM-DD}}', '2026-01-26..2026-02-01'],
    ['{{bows:DD}} {{bowm:DD}}', '25 26'],
    ['{{week}} {{quarter}} {{month}} {{year}} {{weekday}}', '2026-W05 Q1 January 2026 Saturday'],
    ['{{date:[Week] W, Do}}', 'Week 5, 31st'],
    // Literal tokens, code and unknown words stay as written.
    ['\\{{title}} and \\\\{{title}}', '{{title}} and {{title}}'],
    ['{{!title}}', '{{title}}'],
    ['{{{title}}}', '{Weekly | review}'],
    ['`{{title}}` and ``a {{date}} b``', '`{{title}}` and ``a {{date}} b``'],
    ['```js\n{{title}}\n```\n{{folder}}', '```js\n{{title}}\n```\nWork'],
    ['> ~~~\n> {{title}}\n> ~~~', '> ~~~\n> {{title}}\n> ~~~'],
    ['{{nonsense}} {{ask:}} {{pick:Size}}', '{{nonsense}} {{ask:}} {{pick:Size}}'],
    ['{{ tags }} {{note_id}} {{uuid}}', '#plan, #q1 n-1 u-1'],
    ['{{date:YYYY\\_MM}} {{ folder &amp; }}', '2026_01 {{ folder &amp; }}'],
  ])('%s', (template, expected) => {
    expect(body(template)).toBe(expected);
  });

  it('escapes inserted text for the line it lands on', () => {
    const multi = { title: 'Line one\nLine | two' };
    expect(body('| {{title}} | x |', multi)).toBe('| Line one Line \\| two | x |');
    expect(body('## {{title}}', multi)).toBe('## Line one Line | two');
    expect(body('- [ ] {{title}}', multi)).toBe('- [ ] Line one Line | two');
    expect(body('{{title}}', multi)).toBe('Line one\nLine | two');
    expect(resolveTemplateString('{{title}} {{clipboard}}', { ...context, clipboard: 'a\nb' }, 'title').text).toBe(' a b');
  });

  it('marks the first cursor and drops the others', () => {
    expect(resolveTemplateString('ab{{cursor}}c{{cursor:2}}', context, 'body', { emitCursorSentinel: true })).toEqual({ text: `ab${TEMPLATE_CURSOR_SENTINEL}c`, cursorOffset: 2 });
    expect(resolveTemplateString('x{{cursor}}', context, 'body')).toEqual({ text: 'x', cursorOffset: 1 });
  });
});

describe('template prompts', () => {
  const twentyOne = Array.from({ length: 21 }, (_, index) => `{{ask:Q${index + 1}}}`).join(' ');

  it('asks a prompt used twice once, and ignores a twenty-first', () => {
    const prompts = extractTemplatePrompts('{{ask:Topic}} for {{pick:Priority|Low, Medium, High}}', `{{ask: topic }} {{ask-date:Due date:D MMM}} {{ask-time:Start=10:30}} {{ask-num:Amount=3}} ${twentyOne}`, NOW);
    expect(prompts.slice(0, 5)).toEqual([
      { key: 'topic', kind: 'text', label: 'Topic', defaultAnswer: '' },
      { key: 'priority', kind: 'pick', label: 'Priority', defaultAnswer: 'Low', options: ['Low', 'Medium', 'High'] },
      { key: 'due date', kind: 'date', label: 'Due date', defaultAnswer: '2026-01-31', format: 'D MMM' },
      { key: 'start', kind: 'time', label: 'Start', defaultAnswer: '10:30' },
      { key: 'amount', kind: 'number', label: 'Amount', defaultAnswer: '3' },
    ]);
    expect(prompts).toHaveLength(20);
    const filled = resolveTemplate('{{ask:Topic}} notes', `{{ask:topic}} due {{ask-date:Due date:D MMM}} ${twentyOne}`, { ...context, answers: { topic: 'Budget', 'due date': '2026-03-04' } });
    expect(filled.title).toBe('Budget notes');
    expect(filled.body.startsWith('Budget due 4 Mar ')).toBe(true);
    // Prompts 1 to 18 fill (with empty defaults); the nineteenth on is past the limit of twenty and stays.
    expect(filled.body.endsWith('{{ask:Q19}} {{ask:Q20}} {{ask:Q21}}')).toBe(true);
    expect(filled.body).not.toContain('{{ask:Q18}}');
  });

  it('gives the body the resolved title, and finds clipboard and summary tokens', () => {
    expect(resolveTemplate('Plan {{date:YYYY}}', '# {{title}}', context)).toEqual({ title: 'Plan 2026', body: '# Plan 2026', cursorOffset: null });
    expect(resolveTemplate(null, '{{title}}', context).title).toBe('Weekly | review');
    expect(hasClipboardToken('', 'x `{{clipboard}}`')).toBe(false);
    expect(hasClipboardToken('', 'x {{clipboard}}')).toBe(true);
    expect(listTemplateTokenLabels('{{date}}', '{{date}} {{title}} {{ask:A}} {{uuid}}')).toEqual(['{{date}}', '{{title}}', '{{ask:A}}']);
  });
});

describe('formatTemplateDate beside dayjs', () => {
  const dates = [new Date(2026, 0, 1, 0, 0, 0), new Date(2027, 0, 3, 12, 30, 5), new Date(2026, 11, 31, 23, 59, 59), new Date(2024, 1, 29, 7, 8, 9), new Date(2021, 0, 1, 13, 0, 0)];
  const tokens = ['YYYY', 'YY', 'MMMM', 'MMM', 'MM', 'M', 'DD', 'D', 'Do', 'dddd', 'ddd', 'HH', 'H', 'hh', 'h', 'mm', 'ss', 'A', 'a', 'Q', 'GGGG', 'WW', 'W', '[W]WW-YYYY [at] h:mm a'];
  it.each(dates.flatMap((date) => tokens.map((token) => [date.toISOString(), token, date] as const)))('%s %s', (_, token, date) => {
    expect(formatTemplateDate(date, token, 'en-US')).toBe(dayjs(date).format(token));
  });
});
