import { describe, expect, it } from 'vitest';
import { addMedication, deleteMedication, scheduleSignature, updateMedication } from './medicationEditing';
import { expectedDoses, scheduleOn, type Medication } from './medicationSchedule';

const DAY1 = { today: '2026-03-01', now: '2026-03-01T09:00:00.000Z' };
const DAY10 = { today: '2026-03-10', now: '2026-03-10T09:00:00.000Z' };

function added(): Medication {
  return addMedication([], '  Vitamin D  ', ' 1000 IU ', DAY1)[0]!;
}

describe('medication editing', () => {
  it('adds with a cleaned name, the start today and one schedule entry; an empty name adds nothing', () => {
    const medication = added();
    expect(medication).toMatchObject({ name: 'Vitamin D', dosage: '1000 IU', timing: 'morning', startedAt: '2026-03-01', updatedAt: DAY1.now, dosageHistory: [{ dosage: '1000 IU', changedAt: '2026-03-01' }] });
    expect(medication.scheduleHistory).toEqual([{ id: expect.any(String), changedAt: '2026-03-01', editedAt: DAY1.now, doses: [{ id: 'main', amount: 1 }] }]);
    expect(addMedication([medication], '   ', 'x', DAY1)).toEqual([medication]);
    expect(addMedication([], 'x'.repeat(80), '', DAY1)[0]).not.toHaveProperty('dosageHistory');
    expect(deleteMedication([medication], medication.id, DAY10)[0]).toMatchObject({ deletedAt: DAY10.now, updatedAt: DAY10.now });
  });

  it('keeps the old plan for past days when the schedule changes, and notes a new dosage', () => {
    const medication = added();
    const [changed] = updateMedication([medication], medication.id, 'Vitamin D', '2000 IU', { doses: [{ id: 'main', amount: 2, time: '08:00' }] }, null, false, DAY10);
    expect(changed!.dosageHistory).toEqual([{ dosage: '1000 IU', changedAt: '2026-03-01' }, { dosage: '2000 IU', changedAt: '2026-03-10' }]);
    expect((changed!.scheduleHistory as unknown[]).length).toBe(2);
    expect(expectedDoses(changed!, '2026-03-05')).toEqual([{ id: 'main', amount: 1 }]);
    expect(expectedDoses(changed!, '2026-03-12')).toEqual([{ id: 'main', amount: 2, time: '08:00' }]);
    expect(changed!.doses).toEqual([{ id: 'main', amount: 2, time: '08:00' }]);
    expect(changed!.updatedAt).toBe(DAY10.now);
    expect(scheduleSignature(changed!)).not.toBe(scheduleSignature(medication));
  });

  it('starts over with one entry and one dosage at the start on a restart; a refill is appended', () => {
    const medication = added();
    const [first] = updateMedication([medication], medication.id, 'Vitamin D', '1000 IU', { doses: [{ id: 'main', amount: 3 }] }, null, false, DAY10);
    const [restarted] = updateMedication([first!], medication.id, 'Vitamin D', '500 IU', { startedAt: '2026-03-10', asNeeded: true }, 40, true, DAY10);
    expect(restarted!.dosageHistory).toEqual([{ dosage: '500 IU', changedAt: '2026-03-10' }]);
    expect(restarted!.scheduleHistory).toEqual([{ id: expect.any(String), changedAt: '2026-03-10', editedAt: DAY10.now, doses: [{ id: 'main', amount: 3 }], asNeeded: true }]);
    expect(scheduleOn(restarted!, '2026-03-01').asNeeded).toBe(true);
    expect(restarted!.refills).toEqual([{ id: expect.any(String), at: DAY10.now, count: 40 }]);
  });

  it('moves the first dosage entry with the start, removes cleared fields and ignores an empty name', () => {
    const medication = { ...added(), color: 'blue' };
    const [moved] = updateMedication([medication], medication.id, 'Vitamin D', '1000 IU', { startedAt: '2026-02-20', color: null }, -1, false, DAY10);
    expect(moved!.dosageHistory).toEqual([{ dosage: '1000 IU', changedAt: '2026-02-20' }]);
    expect(moved).not.toHaveProperty('color');
    expect(moved).not.toHaveProperty('refills');
    expect((moved!.scheduleHistory as unknown[]).length).toBe(1);
    expect(updateMedication([medication], medication.id, ' ', 'x', {}, null, false, DAY10)).toEqual([medication]);
  });
});
