// The media viewer: one item of a list at a time over the page — a picture, a PDF (through the page
// view, with zoom, full screen and the edit button), an e-mail or a text file — with previous and
// next by buttons, arrow keys and swipes. Closing hands back the index shown last.
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactElement } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { editorMedia } from '../editor/mediaStore';
import { isAllowedPictureSource } from '../markdown/linkSafety';
import { loadPdfModule } from '../pdf/pdfFiles';
import { zoomInStep, zoomOutStep } from '../pdf/pdfLayout';
import { requestPdfEdit } from '../pdf/editor/pdfEditRequest';
import { useLayer } from '../ui/layerStack';
import { trapTab } from '../ui/focusTrap';
import { mediaKind, readEmail, stepIndex, swipeStep, type Email, type MediaItem } from './mediaViewer';
import './mediaViewer.css';

export type { MediaItem } from './mediaViewer';

const PdfPages = lazy(async () => ({ default: (await loadPdfModule()).PdfPages }));

const FILE_PREFIX = 'zq:file/';
const PICTURE_PREFIX = 'zq:img/';
/** The widest a PDF page is shown at zoom 1 outside full screen. */
const PDF_FIT_MAX = 872;
const CONTROLS_FADE_MS = 2_500;
/** Text files are shown up to this size; a longer one is cut (the download has it whole). */
const TEXT_SHOWN_BYTES = 2_000_000;

/** The stored or addressed bytes of an item; null when they are not on this device. */
async function itemBlob(src: string): Promise<Blob | null> {
  if (src.startsWith(FILE_PREFIX)) {
    const found = await editorMedia().loadAttachment(src.slice(FILE_PREFIX.length));
    return found && 'blob' in found ? found.blob : null;
  }
  if (src.startsWith(PICTURE_PREFIX)) return editorMedia().loadPicture(src.slice(PICTURE_PREFIX.length));
  if (src.startsWith('blob:') || src.startsWith('data:')) return (await fetch(src)).blob();
  return null;
}

const isTextField = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.isContentEditable || target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT');

export type MediaViewerProps = { items: readonly MediaItem[]; index: number; onClose: (lastIndex: number) => void };

export function MediaViewer({ items, index: first, onClose }: MediaViewerProps): ReactElement | null {
  const { t } = useTranslation('editor');
  const [index, setIndex] = useState(() => stepIndex(first, 0, items.length));
  const [zoom, setZoom] = useState(1);
  const [fullScreen, setFullScreen] = useState(false);
  const [controlsShown, setControlsShown] = useState(true);
  const fadeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const swipe = useRef<{ x: number; y: number } | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const item = items[index];
  const kind = item ? mediaKind(item.mime, item.name) : null;
  const close = useCallback(() => onClose(index), [onClose, index]);
  useLayer(true, close);

  // Focus moves into the viewer, where the keys and Tab belong while it is open, and goes back after.
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    dialog.current?.focus();
    return () => before?.focus();
  }, []);

  const go = useCallback(
    (by: number) => {
      setIndex((current) => {
        const next = stepIndex(current, by, items.length);
        if (next !== current) setZoom(1);
        return next;
      });
    },
    [items.length],
  );

  // In full screen the controls fade out once the pointer or focus has left them alone a while.
  const touchControls = useCallback(() => {
    setControlsShown(true);
    clearTimeout(fadeTimer.current);
    if (fullScreen) fadeTimer.current = setTimeout(() => setControlsShown(false), CONTROLS_FADE_MS);
  }, [fullScreen]);
  useEffect(() => {
    touchControls();
    return () => clearTimeout(fadeTimer.current);
  }, [touchControls]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isTextField(event.target) || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'ArrowLeft') go(-1);
      else if (event.key === 'ArrowRight') go(1);
      else if (event.key === 'f' && !event.shiftKey && kind === 'pdf') setFullScreen((on) => !on);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [go, kind]);

  if (!item) return null;
  const title = item.name || (kind === 'pdf' ? 'PDF' : '');
  const stored = item.src.startsWith(FILE_PREFIX);
  const edit =
    kind !== 'pdf'
      ? null
      : (item.onEdit ??
        (stored
          ? () =>
              requestPdfEdit({
                kind: 'edit',
                uuid: item.src.slice(FILE_PREFIX.length),
                filename: item.name || 'document.pdf',
                editable: false,
                load: () => loadPdfBytes(item.src),
              })
          : null));

  return createPortal(
    <div
      className="zq-media-viewer"
      ref={dialog}
      tabIndex={-1}
      onKeyDown={(event) => dialog.current && trapTab(event, dialog.current)}
      role="dialog"
      aria-modal="true"
      aria-label={title}
      data-full={fullScreen ? 'true' : undefined}
      data-controls={controlsShown ? 'shown' : 'hidden'}
      onTouchStart={(event) => {
        const touch = event.touches[0];
        swipe.current = event.touches.length === 1 && touch && zoom === 1 ? { x: touch.clientX, y: touch.clientY } : null;
      }}
      onTouchEnd={(event) => {
        const start = swipe.current;
        const touch = event.changedTouches[0];
        swipe.current = null;
        if (start && touch) go(swipeStep(touch.clientX - start.x, touch.clientY - start.y));
      }}
    >
      <div className="zq-media-bar" onPointerMove={touchControls} onFocus={touchControls}>
        <span className="zq-media-title">{title}</span>
        {items.length > 1 && <span className="zq-media-count">{t('media.viewerPosition', { index: index + 1, total: items.length })}</span>}
        {kind === 'pdf' && (
          <>
            <button type="button" onClick={() => setZoom(zoomOutStep(zoom))} disabled={zoom <= 1} aria-label={t('media.zoomOut')}>
              −
            </button>
            <button type="button" onClick={() => setZoom(zoomInStep(zoom))} disabled={zoom >= 3} aria-label={t('media.zoomIn')}>
              +
            </button>
            <button type="button" onClick={() => setFullScreen((on) => !on)} aria-pressed={fullScreen}>
              {t('media.fullScreen')}
            </button>
            {edit && (
              <button
                type="button"
                onClick={() => {
                  close();
                  edit();
                }}
              >
                {t('media.editPdf')}
              </button>
            )}
          </>
        )}
        <button type="button" className="zq-media-close" onClick={close} aria-label={t('media.viewerClose')}>
          ×
        </button>
      </div>
      <div className="zq-media-stage" key={index}>
        {kind === 'pdf' ? (
          <Suspense fallback={<div className="zq-pdf-message">{t('media.pdfOpening')}</div>}>
            <PdfPages
              load={() => loadPdfBytes(item.src)}
              zoom={zoom}
              onZoom={setZoom}
              maxZoom={3}
              fitMax={fullScreen ? Infinity : PDF_FIT_MAX}
              edgeToEdge={fullScreen}
              onSingleTap={fullScreen ? () => setControlsShown((shown) => !shown) : undefined}
              label={title}
            />
          </Suspense>
        ) : kind === 'picture' ? (
          <PictureItem src={item.src} alt={item.name} />
        ) : kind === 'email' || kind === 'text' ? (
          <TextItem src={item.src} email={kind === 'email'} />
        ) : (
          <div className="zq-media-message">{t('media.viewerCannotShow')}</div>
        )}
      </div>
      {item.caption && <div className="zq-media-caption">{item.caption}</div>}
      {items.length > 1 && (
        <>
          <button type="button" className="zq-media-step" data-step="previous" onClick={() => go(-1)} disabled={index === 0} aria-label={t('media.viewerPrevious')}>
            ‹
          </button>
          <button type="button" className="zq-media-step" data-step="next" onClick={() => go(1)} disabled={index === items.length - 1} aria-label={t('media.viewerNext')}>
            ›
          </button>
        </>
      )}
    </div>,
    document.body,
  );
}

/** A PDF's bytes: only stored attachments are read; anything else is no PDF. */
async function loadPdfBytes(src: string): Promise<Uint8Array | null> {
  if (!src.startsWith(FILE_PREFIX)) return null;
  try {
    const blob = await itemBlob(src);
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  } catch {
    return null;
  }
}

function useItemBlob(src: string): { blob: Blob | null; state: 'loading' | 'ready' | 'missing' } {
  const [result, setResult] = useState<{ src: string; blob: Blob | null } | null>(null);
  useEffect(() => {
    let gone = false;
    itemBlob(src).then(
      (blob) => !gone && setResult({ src, blob }),
      () => !gone && setResult({ src, blob: null }),
    );
    return () => {
      gone = true;
    };
  }, [src]);
  if (result?.src !== src) return { blob: null, state: 'loading' };
  return { blob: result.blob, state: result.blob ? 'ready' : 'missing' };
}

function PictureItem({ src, alt }: { src: string; alt: string }): ReactElement {
  const { t } = useTranslation('editor');
  const direct = !src.startsWith(FILE_PREFIX) && !src.startsWith(PICTURE_PREFIX) && !src.startsWith('blob:');
  const { blob, state } = useItemBlob(direct ? '' : src);
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!blob) return setUrl(null);
    const made = URL.createObjectURL(blob);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [blob]);
  if (direct) return isAllowedPictureSource(src) ? <img className="zq-media-picture" src={src} alt={alt} /> : <div className="zq-media-message">{t('media.pictureBlocked')}</div>;
  if (state === 'missing') return <div className="zq-media-message">{t('media.attachmentMissing')}</div>;
  return url ? <img className="zq-media-picture" src={url} alt={alt} /> : <div className="zq-media-message">{t('media.pictureOpening')}</div>;
}

function TextItem({ src, email }: { src: string; email: boolean }): ReactElement {
  const { t } = useTranslation('editor');
  const { blob, state } = useItemBlob(src);
  const [text, setText] = useState<{ plain: string } | { email: Email } | null>(null);
  useEffect(() => {
    if (!blob) return setText(null);
    let gone = false;
    void blob
      .slice(0, TEXT_SHOWN_BYTES)
      .text()
      .then((read) => !gone && setText(email ? { email: readEmail(read) } : { plain: read }));
    return () => {
      gone = true;
    };
  }, [blob, email]);
  if (state === 'missing') return <div className="zq-media-message">{t('media.attachmentMissing')}</div>;
  if (!text) return <div className="zq-media-message">{t('media.viewerOpening')}</div>;
  if ('plain' in text) return <pre className="zq-media-text">{text.plain}</pre>;
  const { headers } = text.email;
  const rows: [string, string][] = [
    [t('media.emailFrom'), headers.from],
    [t('media.emailTo'), headers.to],
    [t('media.emailDate'), headers.date],
    [t('media.emailSubject'), headers.subject],
  ];
  return (
    <div className="zq-media-email">
      <dl>
        {rows
          .filter(([, value]) => value !== '')
          .map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
      </dl>
      <pre className="zq-media-text">{text.email.text}</pre>
    </div>
  );
}
