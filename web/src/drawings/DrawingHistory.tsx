// The kept versions of a drawing, newest first. The one opened shows its body in a read-only canvas
// (one library instance at a time, since each holds a whole scene); a version can be restored, and
// the current drawing is kept as a version first, so the restore can be undone from here.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useItemHistory } from '../notesView/itemHistory';
import { HistoryFrame } from '../notesView/HistoryFrame';
import { DrawingCanvas, type DrawingCanvasProps, type DrawingCommands } from './DrawingCanvas';

/** What the pane's canvas is mounted with, shared by the version canvases. */
export type VersionCanvasHost = Pick<DrawingCanvasProps, 'codec' | 'theme' | 'extraThinLabel' | 'menuLabel' | 'loadPicture' | 'storePicture' | 'toFile' | 'onOpenLink'>;

export type DrawingHistoryProps = {
  itemId: string;
  host: VersionCanvasHost;
  readOnly: boolean;
  /** Writes what the open canvas holds before a restore reads the stored item. */
  flush: () => Promise<void>;
  onRestored: () => void;
  onClose: () => void;
};

export function DrawingHistory({ itemId, host, readOnly, flush, onRestored, onClose }: DrawingHistoryProps) {
  const { t } = useTranslation('editor');
  const [open, setOpen] = useState<string | null>(null);
  const { versions, message, busy, restore, when } = useItemHistory(itemId, { flush, onRestored });

  return (
    <HistoryFrame className="zq-drawing-history" data-drawing-history="" texts={{ title: t('history.title'), close: t('history.close'), empty: t('history.empty') }} versions={versions} message={message} onClose={onClose}>
      <ol>
        {(versions ?? []).map((version) => (
          <li key={version.id} data-version-id={version.id}>
            <div className="zq-drawing-history-row">
              <button type="button" aria-expanded={open === version.id} onClick={() => setOpen(open === version.id ? null : version.id)}>
                <time dateTime={version.at}>{when(version.at)}</time>
              </button>
              {!readOnly && (
                <button type="button" disabled={busy} onClick={() => void restore(version)}>
                  {t('history.restore')}
                </button>
              )}
            </div>
            {open === version.id && <VersionCanvas body={version.body} host={host} />}
          </li>
        ))}
      </ol>
    </HistoryFrame>
  );
}

/** An older body in the same host as the pane's, with saving off; an unreadable one says so. */
function VersionCanvas({ body, host }: { body: string; host: VersionCanvasHost }) {
  const { t } = useTranslation('editor');
  const flushRef = useRef<(() => void) | null>(null);
  const commandsRef = useRef<DrawingCommands | null>(null);
  if (host.codec.parse(body) === 'unreadable') {
    return (
      <p role="alert" className="zq-drawing-unreadable">
        {t('drawing.unreadable')}
      </p>
    );
  }
  return (
    <div className="zq-drawing-history-canvas" data-drawing-version="">
      {/* Read-only: the host never saves, so the body handed back goes nowhere. */}
      <DrawingCanvas {...host} body={body} readOnly onBodyChange={() => undefined} flushRef={flushRef} commandsRef={commandsRef} />
    </div>
  );
}
