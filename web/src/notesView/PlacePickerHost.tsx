// Lends the editor's place entry the place dialog while the notes view is shown; without it the entry
// falls back to a plain text prompt. The dialog may also make a route's place the note's own place.
import { useEffect, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { fillEditorSlots } from '../editor/editorSlots';
import { getNote, updateNoteWith } from '../notes/notesRepo';
import { PlacePicker } from '../places/PlacePicker';
import type { PickedPlace } from '../places/placePicker';
import { LOCATION_KEY, readLocation, type Location } from '../places/noteLocation';

type Request = { noteId: string | null; hasNotePlace: boolean; done: (place: PickedPlace | null) => void };

/** Stores `place` as the note's own place; false when the note is gone or the write failed. */
export async function saveNotePlace(noteId: string, place: Location): Promise<boolean> {
  try {
    const patch = await updateNoteWith(noteId, (record) => ({ trackers: { ...(record.trackers ?? {}), [LOCATION_KEY]: { ...place } } }));
    return patch !== null;
  } catch {
    return false;
  }
}

export function PlacePickerHost(): ReactElement | null {
  const { i18n } = useTranslation();
  const [request, setRequest] = useState<Request | null>(null);
  useEffect(() => {
    fillEditorSlots({
      pickPlace: ({ id }) =>
        new Promise((done) => {
          void (id ? getNote(id) : Promise.resolve(undefined)).then(
            (note) => setRequest({ noteId: id, hasNotePlace: id === null || (note !== undefined && readLocation(note) !== null), done }),
            () => setRequest({ noteId: null, hasNotePlace: true, done }),
          );
        }),
    });
    return () => fillEditorSlots({ pickPlace: undefined });
  }, []);
  if (!request) return null;
  const finish = (picked: PickedPlace | null) => {
    setRequest(null);
    request.done(picked);
  };
  const { noteId } = request;
  return (
    <PlacePicker
      language={i18n.language}
      onPick={finish}
      hasNotePlace={request.hasNotePlace}
      setNotePlace={(place) => (noteId ? saveNotePlace(noteId, place) : Promise.resolve(false))}
      onClose={() => finish(null)}
    />
  );
}
