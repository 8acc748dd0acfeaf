// Lends the editor's place entry the place dialog while the notes view is shown; without it the entry
// falls back to a plain text prompt.
import { useEffect, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { fillEditorSlots } from '../editor/editorSlots';
import { PlacePicker } from '../places/PlacePicker';
import type { PickedPlace } from '../places/placePicker';

export function PlacePickerHost(): ReactElement | null {
  const { i18n } = useTranslation();
  const [request, setRequest] = useState<{ done: (place: PickedPlace | null) => void } | null>(null);
  useEffect(() => {
    fillEditorSlots({ pickPlace: () => new Promise((done) => setRequest({ done })) });
    return () => fillEditorSlots({ pickPlace: undefined });
  }, []);
  if (!request) return null;
  const finish = (picked: PickedPlace | null) => {
    setRequest(null);
    request.done(picked);
  };
  return <PlacePicker language={i18n.language} onPick={finish} onClose={() => finish(null)} />;
}
