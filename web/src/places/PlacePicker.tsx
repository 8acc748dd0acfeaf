// The place entry's dialog: one field that takes a place name, coordinates or a map link, with the
// matching choices below it. Picking one answers its place; closing answers nothing.
import { useEffect, useMemo, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../ui/Modal';
import './PlacePicker.css';
import { placeOptions, type PickedPlace } from './placePicker';
import { loadPlaces, type Place } from './placeSearch';
import { TrackUploadTab } from './TrackUploadTab';
import type { Location } from './noteLocation';

export type PlacePickerProps = {
  language: string;
  onPick: (picked: PickedPlace) => void;
  /** Whether the note has a place of its own already. */
  hasNotePlace: boolean;
  /** Makes a place the note's own place; false when it was not saved. */
  setNotePlace: (place: Location) => Promise<boolean>;
  onClose: () => void;
};

export function PlacePicker({ language, onPick, hasNotePlace, setNotePlace, onClose }: PlacePickerProps): ReactElement {
  const { t } = useTranslation('editor');
  const [query, setQuery] = useState('');
  const [places, setPlaces] = useState<Place[] | null>(null);
  const [unavailable, setUnavailable] = useState(false);
  const [active, setActive] = useState(0);
  const [tab, setTab] = useState<'search' | 'route'>('search');
  useEffect(() => {
    let live = true;
    // A failed load is forgotten by the loader, so the next time the dialog opens it asks again.
    loadPlaces(language).then(
      (loaded) => live && setPlaces(loaded),
      () => live && setUnavailable(true),
    );
    return () => {
      live = false;
    };
  }, [language]);
  const { options, error } = useMemo(() => placeOptions(query, places), [query, places]);
  const chosen = Math.min(active, Math.max(0, options.length - 1));

  return (
    <Modal title={t('places.title')} onClose={onClose} className="zq-place-picker">
      <div className="zq-place-picker-tabs" role="tablist">
        {(['search', 'route'] as const).map((name) => (
          <button key={name} type="button" role="tab" aria-selected={tab === name} data-tab={name} onClick={() => setTab(name)}>
            {t(name === 'search' ? 'places.tabSearch' : 'places.tabRoute')}
          </button>
        ))}
      </div>
      {tab === 'route' ? (
        <TrackUploadTab
          hasNotePlace={hasNotePlace}
          onInsertTrack={async ({ place, track, alsoSetNotePlace }) => {
            // The note's place is saved first, so a failure leaves the dialog open with nothing inserted.
            if (alsoSetNotePlace && !(await setNotePlace(place))) return false;
            onPick({ place, track });
            return true;
          }}
          onCancel={onClose}
        />
      ) : (
        <>
          <input
            className="zq-place-picker-field"
            aria-label={t('places.search')}
            placeholder={t('places.placeholder')}
            value={query}
            autoFocus
            onChange={(event) => {
              setQuery(event.target.value);
              setActive(0);
            }}
            onKeyDown={(event) => {
              if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
                event.preventDefault();
                const step = event.key === 'ArrowDown' ? 1 : -1;
                setActive((options.length + chosen + step) % Math.max(1, options.length));
              } else if (event.key === 'Enter') {
                event.preventDefault();
                const option = options[chosen];
                if (option) onPick({ place: option.place });
              }
            }}
          />
          {unavailable && <p className="zq-place-picker-note">{t('places.unavailable')}</p>}
          {error && (places !== null || unavailable || error !== 'unreadable') && (
            <p className="zq-place-picker-error" role="alert" data-error={error}>
              {t(`places.${error}`)}
            </p>
          )}
          <ul className="zq-place-picker-options" role="listbox" aria-label={t('places.search')}>
            {options.map((option, index) => (
              <li key={option.key} role="option" aria-selected={index === chosen}>
                <button type="button" onClick={() => onPick({ place: option.place })} onMouseEnter={() => setActive(index)}>
                  <span>{option.key === 'point' ? t('places.coordinates', { point: option.label }) : option.label}</span>
                  {option.detail && <small>{option.detail}</small>}
                </button>
              </li>
            ))}
          </ul>
          <button type="button" onClick={onClose}>
            {t('places.cancel')}
          </button>
        </>
      )}
    </Modal>
  );
}
