import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { reminderFromFields, TaskReminderPopover } from './TaskReminderPopover';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function setValue(element: HTMLInputElement | HTMLSelectElement, value: string) {
  const prototype = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(element, value);
  element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
}

async function mount(current: string | null) {
  const saved: (string | null)[] = [];
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  // A Wednesday: "Next week" is the coming Monday.
  await act(async () => root.render(<TaskReminderPopover current={current} now={new Date(2025, 0, 8, 10)} defaultTime="08:15" onSave={(token) => saved.push(token)} onClose={() => saved.push('closed')} />));
  const button = (text: string) => [...host.querySelectorAll('button')].find((each) => each.textContent === text)!;
  const field = (label: string) => [...host.querySelectorAll('label')].find((each) => each.textContent?.startsWith(label))!.querySelector('input, select') as HTMLInputElement | HTMLSelectElement;
  return { host, saved, button, field, click: async (text: string) => act(async () => button(text).click()), set: async (label: string, value: string) => act(async () => setValue(field(label), value)) };
}

describe('TaskReminderPopover', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('builds a new reminder from a quick day, the default alert time and a repeat', async () => {
    const popover = await mount(null);
    expect(popover.button('Remove')).toBeUndefined();
    await popover.click('Next week');
    await act(async () => popover.field('Alert').dispatchEvent(new FocusEvent('focusin', { bubbles: true })));
    expect(popover.field('Alert').value).toBe('08:15');
    await popover.set('Repeat', 'weekdays');
    await popover.click('Save');
    expect(popover.saved).toEqual([':remind[2025-01-13 08:15 weekdays]']);
  });

  it('edits an existing reminder, refuses a start after the due day, and removes', async () => {
    const popover = await mount(':remind[2025-02-01 09:00 +3d]');
    expect(popover.field('Due date').value).toBe('2025-02-01');
    await popover.set('Start date', '2025-02-05');
    expect(popover.button('Save').disabled).toBe(true);
    await popover.set('Start date', '2025-01-30');
    await popover.click('Save');
    await popover.click('Remove');
    expect(popover.saved).toEqual([':remind[2025-01-30..2025-02-01 09:00 +3d]', null]);
  });
});

describe('reminderFromFields', () => {
  const base = { start: '', day: '2025-03-01', time: '', alertDay: '', repeat: null };
  it.each([
    ['a day alone', base, { day: '2025-03-01' }],
    ['an alert day equal to the day is dropped', { ...base, time: '09:00', alertDay: '2025-03-01' }, { day: '2025-03-01', time: '09:00' }],
    ['an alert day needs a time', { ...base, alertDay: '2025-02-27' }, { day: '2025-03-01' }],
    ['a span over 366 days', { ...base, start: '2024-02-28' }, null],
    ['a bad day', { ...base, day: '2025-02-30' }, null],
    ['weekdays only with weeks', { ...base, repeat: { mode: 'schedule' as const, interval: 2, unit: 'w' as const, weekdays: [1, 4] } }, { day: '2025-03-01', repeat: { mode: 'schedule', interval: 2, unit: 'w', weekdays: [1, 4] } }],
  ])('%s', (_name, fields, spec) => {
    expect(reminderFromFields(fields)).toEqual(spec);
  });
});
