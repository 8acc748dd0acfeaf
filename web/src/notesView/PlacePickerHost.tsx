// Lends the editor's place entry the place dialog while the notes view is shown; without it the entry
// falls back to a plain text prompt.
import { useEffect, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { fillEditorSlots } from '../editor/editorSlots';
import type { Location } from '../places/noteLocation';
import { PlacePicker } from '../places/PlacePicker';

export function PlacePickerHost(): ReactElement | null {
  const { i18n } = useTranslation();
  const [request, setRequest] = useState<{ done: (place: Location | null) => void } | null>(null);
  useEffect(() => {
    fillEditorSlots({ pickPlace: () => new Promise((done) => setRequest({ done })) });
    return () => fillEditorSlots({ pickPlace: undefined });
  }, []);
  if (!request) return null;
  const finish = (place: Location | null) => {
    setRequest(null);
    request.done(place);
  };
  return <PlacePicker language={i18n.language} onPick={finish} onClose={() => finish(null)} />;
}
