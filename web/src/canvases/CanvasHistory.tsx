// The kept versions of a canvas, newest first. A version is shown as the picture its body draws,
// never in the editor, so looking at history can never write anything; a version can be restored,
// and the current canvas is kept as a version first, so the restore itself can be undone from here.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useItemHistory } from '../notesView/itemHistory';
import { HistoryFrame } from '../notesView/HistoryFrame';
import { canvasToSvg } from './canvasExport';
import { canvasPictureData, mediaPictureRefs } from './canvasPictures';
import { readCanvasDoc } from './canvasDoc';

/** A history body drawn read-only as a picture, or the unreadable notice. */
export function CanvasVersion({ body }: { body: string }) {
  const { t } = useTranslation('canvas');
  const doc = readCanvasDoc(body);
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!doc) return undefined;
    let live = true;
    let made: string | null = null;
    void canvasPictureData(mediaPictureRefs(doc)).then((pictures) => {
      if (!live) return;
      const svg = canvasToSvg(body, { background: true, dark: false }, pictures, (key) => t(key));
      made = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
      setUrl(made);
    });
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
    // The document is read from the body; the body alone decides the picture.
  }, [body]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!doc) return <p className="zq-canvas-version-unreadable" role="alert">{t('unreadable.title')}</p>;
  return url ? <img className="zq-canvas-version" data-canvas-version src={url} alt="" /> : null;
}

export interface CanvasHistoryProps {
  itemId: string;
  readOnly: boolean;
  /** Writes the editor's pending change, so the restore keeps the canvas as the user left it. */
  flush(): Promise<unknown>;
  /** The stored item now holds the restored body. */
  onRestored(): void;
  onClose(): void;
}

export function CanvasHistory({ itemId, readOnly, flush, onRestored, onClose }: CanvasHistoryProps) {
  const { t } = useTranslation('editor');
  const { versions, message, busy, restore, when } = useItemHistory(itemId, { flush, onRestored });
  // Pictures are drawn for the versions someone opens, not for the whole list.
  const [opened, setOpened] = useState<ReadonlySet<string>>(new Set());
  return (
    <HistoryFrame className="zq-canvas-history" texts={{ title: t('history.title'), close: t('history.close'), empty: t('history.empty') }} versions={versions} message={message} onClose={onClose}>
      {(versions ?? []).map((version) => (
        <details key={version.id} data-version-id={version.id}
          onToggle={(event) => event.currentTarget.open && setOpened((current) => new Set(current).add(version.id))}>
          <summary><time dateTime={version.at}>{when(version.at)}</time> {version.title}</summary>
          {opened.has(version.id) && <CanvasVersion body={version.body} />}
          {!readOnly && <button type="button" disabled={busy} onClick={() => void restore(version)}>{t('history.restore')}</button>}
        </details>
      ))}
    </HistoryFrame>
  );
}
