// "Save as a contact" of an identity's row menu: a new contact of the identity's person. Only the
// person's name, work, e-mail, phone, address and birth date travel; the identity stays as it is.
import { createNote } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { parseIdentityBody } from './bodies';
import { contactDisplayName, contactFromIdentity, serializeContactBody } from './contactBody';

export async function saveIdentityAsContact(identity: Pick<NoteRecord, 'body'>): Promise<NoteRecord> {
  const contact = contactFromIdentity(parseIdentityBody(identity.body));
  return createNote(contactDisplayName('', contact), serializeContactBody(contact), [], false, 'contact');
}
