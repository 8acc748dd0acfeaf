// Lends the editor the media viewer while the notes view is shown: a stored file the viewer can
// show opens in it; the rest keep the editor's download.
import { useEffect, useState, type ReactElement } from 'react';
import { fillEditorSlots } from '../editor/editorSlots';
import { MediaViewer } from './MediaViewer';
import { mediaKind, type MediaItem } from './mediaViewer';

type Shown = { items: MediaItem[]; index: number; release: () => void };

export function MediaViewerHost(): ReactElement | null {
  const [shown, setShown] = useState<Shown | null>(null);
  useEffect(() => {
    fillEditorSlots({
      previewFile: (file, name, source) => {
        if (mediaKind(file.type, name) === null) return false;
        // A file without a stored source is shown from its bytes for as long as the viewer is open.
        const url = source ? null : URL.createObjectURL(file);
        const item: MediaItem = { src: source?.src ?? url ?? '', name, mime: file.type, onEdit: source?.onEdit };
        setShown((previous) => {
          previous?.release();
          return { items: [item], index: 0, release: () => url && URL.revokeObjectURL(url) };
        });
        return true;
      },
    });
    return () => fillEditorSlots({ previewFile: undefined });
  }, []);
  if (!shown) return null;
  return (
    <MediaViewer
      items={shown.items}
      index={shown.index}
      onClose={() => {
        shown.release();
        setShown(null);
      }}
    />
  );
}
