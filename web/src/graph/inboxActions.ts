// The inbox's two ways of doing link work: linking a suggested pair, and making the item a link
// points to but no item answers yet.
import * as notesRepo from '../notes/notesRepo';
import { addItemNoteLink } from '../syntax/noteLinkEdit';

/** Adds a link to `targetTitle` to the stored body of `sourceId`; false when nothing changed. */
export async function linkSuggestedPair(sourceId: string, targetTitle: string): Promise<boolean> {
  const patch = await notesRepo.updateNoteWith(sourceId, (record) => {
    if (record.deleted === 1 || record.trashed === 1 || record.pinProtected === 1) return null;
    const body = addItemNoteLink(record, targetTitle);
    return body === null ? null : { body };
  });
  return patch !== null;
}

/** Makes a note titled as the missing target was first written; its referrers resolve to it. */
export async function createMissingItem(title: string): Promise<string> {
  return (await notesRepo.createNote(title.trim())).id;
}
