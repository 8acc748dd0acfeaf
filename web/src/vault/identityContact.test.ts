import { describe, expect, it } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { createNote, getNote } from '../notes/notesRepo';
import { saveIdentityAsContact } from './identityContact';

describe('saving an identity as a contact', () => {
  withSealedTestDatabase();

  it('makes a contact of the person only, and leaves the identity as it was', async () => {
    const identityBody = JSON.stringify({ title: 'Dr', firstName: 'Ada', lastName: 'Lovelace', email: 'ada@example.org', ssn: '078-05-1120', passportNumber: 'X1', birthDate: '1815-12-10', city: 'London' });
    const identity = await createNote('Papers', identityBody, [], false, 'identity');
    const made = await saveIdentityAsContact((await getNote(identity.id))!);
    const contact = (await getNote(made.id))!;
    expect(contact.type).toBe('contact');
    expect(contact.title).toBe('Dr Ada Lovelace');
    expect(JSON.parse(contact.body)).toEqual({
      prefix: 'Dr', first: 'Ada', last: 'Lovelace', emails: [{ label: 'home', value: 'ada@example.org' }],
      dates: [{ label: 'birthday', value: '1815-12-10' }], addresses: [{ label: 'home', street: '', city: 'London', region: '', postal: '', country: '' }],
    });
    expect(contact.body).not.toContain('078-05-1120');
    expect((await getNote(identity.id))!.body).toBe(identityBody);
  });

  it('reads a body that is not an identity as an empty person', async () => {
    const made = await saveIdentityAsContact({ body: '<script>alert(1)</script>' });
    expect(JSON.parse((await getNote(made.id))!.body)).toEqual({});
  });
});
