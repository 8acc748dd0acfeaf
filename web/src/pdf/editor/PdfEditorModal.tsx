// The PDF editor window: rearranges, turns, removes, extracts and merges pages of PDF attachments,
// makes a smaller picture-only copy, exports pages as pictures, and bundles pictures into a PDF.
// It never changes a stored file: every result is a new file handed to a save route, or a download.
import { ArrowsIn, ArrowsOut, SidebarSimple } from '@phosphor-icons/react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { saveFailureText, saveFile } from '../../backup/saveFileNative';
import { formatFileSize } from '../../editor/mediaStore';
import { dockableLayout, type DockEdge, type WindowSize } from '../../settings/window/windowLayout';
import { usePhone } from '../../ui/mediaQuery';
import { Modal } from '../../ui/Modal';
import { openPdf, PdfOpenError } from '../pdfjs';
import { renderPageImages, type PageImage } from './pageRender';
import { renderPdfThumbnails } from '../pdfRender';
import type { PdfEditRequest, SaveAnswer } from './pdfEditRequest';
import {
  addRotation,
  buildPdf,
  compressPdf,
  EncryptedSourceError,
  newPdfName,
  pagePictureName,
  pageRanges,
  percentSmaller,
  pictureBase,
  picturesToPdf,
  type PageSize,
} from './pdfOps';
import { preparePicture } from './preparePicture';
import './pdfEditor.css';

export interface PdfEditorModalProps {
  request: PdfEditRequest;
  onSaveNewFile: (file: File) => Promise<SaveAnswer>;
  onNotify: (text: string) => void;
  onClose: () => void;
}

type PageEntry = { id: string; sourceIndex: number; pageIndex: number; rotation: number; thumbUrl: string; aspect: number };
type Source = { bytes: Uint8Array; name: string; doc: PDFDocumentProxy; close: () => void };
type Level = 'standard' | 'small' | 'tiny';
type Tab = 'pages' | 'compress' | 'images';
type Compression = { level: Level; bytes: Uint8Array; before: number; after: number };

export const LEVELS: Record<Level, { scale: number; quality: number }> = {
  standard: { scale: 1.5, quality: 0.85 },
  small: { scale: 1.25, quality: 0.7 },
  tiny: { scale: 1, quality: 0.55 },
};
const EXPORT_SCALE = 2;
const EXPORT_QUALITY = 0.9;

const pdfFile = (bytes: Uint8Array, name: string) => new File([bytes as Uint8Array<ArrayBuffer>], name, { type: 'application/pdf' });

/** Turns any failure into the text to show: the encrypted-source refusal in the user's language, else its message. */
function useFailureText(): (error: unknown) => string {
  const { t } = useTranslation('pdfEditor');
  return useCallback(
    (error: unknown) => {
      if (error instanceof EncryptedSourceError) return t('encrypted', { name: error.sourceName });
      return error instanceof Error && error.message !== '' ? error.message : t('couldNotSave');
    },
    [t],
  );
}

/** Saves through the download route; null when done or cancelled, else the text to show. */
async function download(blob: Blob, name: string, failed: string): Promise<string | null> {
  const result = await saveFile(blob, name, { mime: blob.type || 'application/octet-stream' });
  return result.ok || result.reason === 'cancelled' ? null : saveFailureText(result, failed);
}

const layout = dockableLayout('tessellarium.pdfEditor');

/** The editor's window: normal, full size or docked at one edge, as the user last left it on this device. */
function EditorFrame({ title, busy, onClose, children }: { title: string; busy: boolean; onClose(): void; children: ReactNode }) {
  const { t } = useTranslation('pdfEditor');
  const phone = usePhone();
  const [size, setSize] = useState<WindowSize>(() => layout.readSize());
  const [edge, setEdge] = useState<DockEdge>(() => layout.readEdge());
  // A phone has no room beside the window, so it always shows the normal layout.
  const shown: WindowSize = phone ? 'normal' : size;
  const actions = phone ? null : (
    <>
      {shown === 'side' && (
        <button
          type="button"
          className="zq-icon-button"
          aria-label={t('window.otherEdge')}
          data-pdf-window="edge"
          onClick={() => {
            const next = edge === 'end' ? 'start' : 'end';
            layout.writeEdge(next);
            setEdge(next);
          }}
        >
          <SidebarSimple aria-hidden="true" />
        </button>
      )}
      <button type="button" className="zq-icon-button" aria-pressed={shown === 'side'} aria-label={t('window.dock')} data-pdf-window="side" onClick={() => setSize(layout.chooseSize('side'))}>
        <SidebarSimple aria-hidden="true" />
      </button>
      <button type="button" className="zq-icon-button" aria-pressed={shown === 'full'} aria-label={t('window.fullSize')} data-pdf-window="full" onClick={() => setSize(layout.chooseSize('full'))}>
        {shown === 'full' ? <ArrowsIn aria-hidden="true" /> : <ArrowsOut aria-hidden="true" />}
      </button>
    </>
  );
  return (
    <Modal
      title={title}
      onClose={onClose}
      escape={!busy}
      closeOnBackdrop={false}
      className={`zq-pdf-editor zq-pdf-editor-${shown}`}
      backdropClassName={shown === 'normal' ? undefined : `zq-pdf-backdrop-${shown} zq-pdf-backdrop-${edge}`}
      actions={actions}
      header="bar"
    >
      {children}
    </Modal>
  );
}

export default function PdfEditorModal(props: PdfEditorModalProps) {
  const { request } = props;
  if (request.kind === 'imagesToPdf') return <PicturesToPdf {...props} request={request} />;
  return <PageEditor {...props} request={request} />;
}

/** A card's remove, earlier and later buttons, shared by page cards and picture cards. */
function CardMoves({ index, count, disabled, onRemove, onMove }: { index: number; count: number; disabled: boolean; onRemove(): void; onMove(step: -1 | 1): void }) {
  const { t } = useTranslation('pdfEditor');
  return (
    <>
      <button type="button" disabled={disabled} data-pdf-remove aria-label={t('removePage', { number: index + 1 })} onClick={onRemove}>
        {t('remove')}
      </button>
      <button type="button" disabled={disabled || index === 0} aria-label={t('moveEarlier')} onClick={() => onMove(-1)}>
        ←
      </button>
      <button type="button" disabled={disabled || index === count - 1} aria-label={t('moveLater')} onClick={() => onMove(1)}>
        →
      </button>
    </>
  );
}

function PageEditor({ request, onSaveNewFile, onNotify, onClose }: PdfEditorModalProps & { request: Exclude<PdfEditRequest, { kind: 'imagesToPdf' }> }) {
  const { t } = useTranslation('pdfEditor');
  const failureText = useFailureText();
  const merge = request.kind === 'merge';
  // Replacing needs a note that can take the new file; without its route the window offers copies only.
  const editable = request.kind === 'edit' && request.editable && request.onReplace !== undefined;
  const filename = request.kind === 'edit' ? request.filename || 'document.pdf' : t('mergedName');

  const sources = useRef<Source[]>([]);
  const urls = useRef<string[]>([]);
  const counter = useRef(0);
  const initial = useRef<PageEntry[]>([]);
  const [pages, setPagesState] = useState<PageEntry[]>([]);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const [changed, setChanged] = useState(merge);
  const [loadedSize, setLoadedSize] = useState<number | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>('pages');
  const [level, setLevel] = useState<Level>('small');
  const [compression, setCompression] = useState<Compression | null>(null);
  const [compressing, setCompressing] = useState(false);
  const [format, setFormat] = useState<'image/jpeg' | 'image/png'>('image/jpeg');
  const [selectedOnly, setSelectedOnly] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const compressRun = useRef<AbortController | null>(null);
  const exportRun = useRef<AbortController | null>(null);
  const addInput = useRef<HTMLInputElement>(null);

  const changePages = (next: (current: PageEntry[]) => PageEntry[]) => {
    setPagesState(next);
    setChanged(true);
    setCompression(null);
  };

  // Every object URL made for this window goes when it closes, with any run still going.
  useEffect(
    () => () => {
      compressRun.current?.abort();
      exportRun.current?.abort();
      for (const url of urls.current) URL.revokeObjectURL(url);
      for (const source of sources.current) source.close();
    },
    [],
  );

  /** Opens one PDF as a new source and appends its pages as their thumbnails arrive. */
  const addSource = useCallback(async (bytes: Uint8Array, name: string, signal: AbortSignal, keepAsInitial: boolean) => {
    const opened = await openPdf(bytes);
    if (signal.aborted) {
      opened.close();
      return;
    }
    const sourceIndex = sources.current.push({ bytes, name, doc: opened.document, close: opened.close }) - 1;
    // The page cards' pictures come from the viewer's own thumbnail drawing (260 px JPEGs, in order).
    await renderPdfThumbnails(
      bytes,
      (pageIndex, thumbUrl, heightByWidth) => {
        urls.current.push(thumbUrl);
        counter.current += 1;
        const entry: PageEntry = { id: `p-${counter.current}`, sourceIndex, pageIndex, rotation: 0, thumbUrl, aspect: 1 / heightByWidth };
        if (keepAsInitial) initial.current.push(entry);
        setPagesState((current) => [...current, entry]);
      },
      signal,
    );
  }, []);

  useEffect(() => {
    const stop = new AbortController();
    const items = request.kind === 'edit' ? [{ filename, load: request.load }] : request.items;
    void (async () => {
      let loaded = 0;
      let size = 0;
      let passwordAsked = false;
      for (const item of items) {
        if (stop.signal.aborted) return;
        try {
          const bytes = await item.load();
          if (!bytes) continue;
          await addSource(bytes, item.filename, stop.signal, true);
          loaded += 1;
          size += bytes.length;
        } catch (failure) {
          if (failure instanceof PdfOpenError && failure.kind === 'password') passwordAsked = true;
          // One unreadable file of a merge leaves the others; a single file ends the load.
          if (request.kind === 'edit') break;
        }
      }
      if (stop.signal.aborted) return;
      if (loaded === 0) setLoadError(passwordAsked ? t('passwordProtected') : t('couldNotRead'));
      else setLoadedSize(size);
      setLoading(false);
    })();
    return () => stop.abort();
    // Loading runs once per request: each request has its own window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const currentDocument = useCallback(async (): Promise<Uint8Array> => {
    if (!changed && sources.current.length === 1) return sources.current[0]!.bytes;
    return buildPdf(sources.current, pages.map((page) => ({ sourceIndex: page.sourceIndex, pageIndex: page.pageIndex, rotation: page.rotation })));
  }, [changed, pages]);

  const pageRefs = (list: readonly PageEntry[]) => list.map((page) => ({ doc: sources.current[page.sourceIndex]!.doc, pageIndex: page.pageIndex, rotation: page.rotation }));

  // The compress tab keeps one result per level; showing it without one starts a run, replacing any running one.
  useEffect(() => {
    if (tab !== 'compress' || loading || loadError || pages.length === 0 || compression?.level === level) return;
    compressRun.current?.abort();
    const run = new AbortController();
    compressRun.current = run;
    const { scale, quality } = LEVELS[level];
    setCompressing(true);
    setError(null);
    setProgress({ done: 0, total: pages.length });
    void (async () => {
      try {
        const pictures = await renderPageImages(pageRefs(pages), {
          scale,
          quality,
          mime: 'image/jpeg',
          signal: run.signal,
          onProgress: (done, total) => !run.signal.aborted && setProgress({ done, total }),
        });
        const jpegs = await Promise.all(pictures.map(async (picture) => ({ ...picture, jpeg: new Uint8Array(await picture.blob.arrayBuffer()) })));
        const bytes = await compressPdf(jpegs);
        // The size before is the document as it would be saved; an encrypted source cannot be rebuilt, so its loaded size stands in.
        const before = await currentDocument().then((current) => current.length, () => loadedSize ?? 0);
        if (run.signal.aborted) return;
        setCompression({ level, bytes, before, after: bytes.length });
      } catch (failure) {
        if (!run.signal.aborted) setError(failureText(failure));
      } finally {
        if (compressRun.current === run) {
          compressRun.current = null;
          setCompressing(false);
          setProgress(null);
        }
      }
    })();
  }, [tab, level, pages, loading, loadError, compression, currentDocument, failureText, loadedSize]);

  const working = busy !== null || compressing;
  const close = () => {
    if (!working) onClose();
  };

  /** Runs one busy action; its failure is shown and the pages stay as they were. */
  const runBusy = async (text: string, action: () => Promise<void>) => {
    if (working) return;
    setBusy(text);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(null);
      setProgress(null);
    }
  };

  const saveCopyRoute = (file: File): Promise<SaveAnswer> => {
    const own = request.kind === 'edit' ? request.onSaveCopy : request.onSavePdf;
    return (own ?? onSaveNewFile)(file);
  };

  const selectedInOrder = pages.flatMap((page, index) => (selection.has(page.id) ? [{ page, position: index + 1 }] : []));
  const selectionEmpty = selection.size === 0;
  useEffect(() => {
    if (selectionEmpty) setSelectedOnly(false);
  }, [selectionEmpty]);

  const extract = () =>
    runBusy(t('working'), async () => {
      const chosen = selectedInOrder;
      const bytes = await buildPdf(sources.current, chosen.map(({ page }) => ({ sourceIndex: page.sourceIndex, pageIndex: page.pageIndex, rotation: page.rotation })));
      const ranges = pageRanges(chosen.map(({ position }) => position));
      const answer = await saveCopyRoute(pdfFile(bytes, newPdfName(filename, ranges === '' ? 'extract' : `pages ${ranges}`)));
      if (!answer.ok) throw new Error(answer.error);
      onNotify(t('savedNew'));
      setSelection(new Set());
    });

  const addPdfs = (files: File[]) =>
    runBusy(t('working'), async () => {
      const failed: string[] = [];
      const stop = new AbortController();
      for (const file of files) {
        try {
          const bytes = new Uint8Array(await file.arrayBuffer());
          await addSource(bytes, file.name, stop.signal, false);
          setLoadedSize((size) => (size ?? 0) + bytes.length);
          setChanged(true);
          setCompression(null);
        } catch {
          failed.push(t('addFailed', { name: file.name }));
        }
      }
      if (failed.length > 0) throw new Error(failed.join('\n'));
    });

  const rotateIds = (ids: ReadonlySet<string>) => changePages((current) => current.map((page) => (ids.has(page.id) ? { ...page, rotation: addRotation(page.rotation, 90) } : page)));
  const removeIds = (ids: ReadonlySet<string>) => {
    changePages((current) => current.filter((page) => !ids.has(page.id)));
    setSelection((current) => new Set([...current].filter((id) => !ids.has(id))));
  };
  const move = (index: number, by: -1 | 1) =>
    changePages((current) => {
      const next = [...current];
      const [page] = next.splice(index, 1);
      next.splice(index + by, 0, page!);
      return next;
    });
  const toggle = (id: string) =>
    setSelection((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const reset = () => {
    setPagesState([...initial.current]);
    setSelection(new Set());
    setError(null);
    setChanged(merge);
    setCompression(null);
  };

  // What the footer saves: the compression result on that tab, else the document as it stands.
  const footerBytes = async (): Promise<Uint8Array> => {
    if (tab === 'compress') {
      if (!compression) throw new Error(t('couldNotSave'));
      return compression.bytes;
    }
    return currentDocument();
  };
  const copyName = () => (tab === 'compress' ? newPdfName(filename, 'compressed') : merge ? filename : newPdfName(filename, 'edited'));
  const ready = !loading && !working && loadError === null && pages.length > 0;
  const compressedSmaller = compression !== null && compression.level === level && compression.after < compression.before;
  const canSave = ready && (tab === 'compress' ? compressedSmaller : changed);
  const canDownload = ready && (tab === 'compress' ? compression !== null && compression.level === level : true);

  const saveCopy = () =>
    runBusy(t('working'), async () => {
      const answer = await saveCopyRoute(pdfFile(await footerBytes(), copyName()));
      if (!answer.ok) throw new Error(answer.error);
      onNotify(t('savedNew'));
      onClose();
    });
  const replace = () =>
    runBusy(t('working'), async () => {
      if (request.kind !== 'edit' || !request.onReplace) return;
      const answer = await request.onReplace(pdfFile(await footerBytes(), filename));
      if (!answer.ok) throw new Error(answer.error);
      onClose();
    });
  const downloadPdf = () =>
    runBusy(t('working'), async () => {
      const name = tab === 'compress' || changed ? copyName() : filename;
      const failed = await download(pdfFile(await footerBytes(), name), name, t('saveFailed'));
      if (failed) throw new Error(failed);
    });

  const scope = selectedOnly && !selectionEmpty ? selectedInOrder : pages.map((page, index) => ({ page, position: index + 1 }));
  const exportPictures = async (): Promise<{ files: File[]; numbers: number[] }> => {
    exportRun.current?.abort();
    const run = new AbortController();
    exportRun.current = run;
    const extension = format === 'image/png' ? 'png' : 'jpg';
    const base = pictureBase(filename);
    const pictures: PageImage[] = await renderPageImages(pageRefs(scope.map(({ page }) => page)), {
      scale: EXPORT_SCALE,
      quality: EXPORT_QUALITY,
      mime: format,
      signal: run.signal,
      onProgress: (done, total) => {
        setBusy(t('rendering', { done, total }));
        setProgress({ done, total });
      },
    });
    const numbers = scope.map(({ position }) => position);
    const files = pictures.map((picture, index) => new File([picture.blob], pagePictureName(base, numbers[index]!, pages.length, extension), { type: format }));
    return { files, numbers };
  };
  const insertPictures = () =>
    runBusy(t('rendering', { done: 0, total: scope.length }), async () => {
      if (request.kind !== 'edit' || !request.onInsertImages) return;
      const { files } = await exportPictures();
      const answer = await request.onInsertImages(files);
      if (!answer.ok) throw new Error(answer.error);
      onNotify(t('inserted', { count: files.length }));
      onClose();
    });
  const downloadPictures = () =>
    runBusy(t('rendering', { done: 0, total: scope.length }), async () => {
      const { files, numbers } = await exportPictures();
      const base = pictureBase(filename);
      let failed: string | null;
      if (files.length === 1) {
        const only = files[0]!;
        failed = await download(only, pagePictureName(base, numbers[0]!, pages.length, format === 'image/png' ? 'png' : 'jpg', false), t('saveFailed'));
      } else {
        const { zipSync } = await import('fflate');
        const entries = Object.fromEntries(await Promise.all(files.map(async (file) => [file.name, new Uint8Array(await file.arrayBuffer())] as const)));
        // Pictures are compressed already; storing them keeps the zip quick.
        const zipped = zipSync(entries, { level: 0 });
        failed = await download(new Blob([zipped], { type: 'application/zip' }), `${base}-pages.zip`, t('saveFailed'));
      }
      if (failed) throw new Error(failed);
    });

  const title = `${t(merge ? 'mergeTitle' : 'editTitle')}: ${filename}${loadedSize !== null ? ` · ${formatFileSize(loadedSize)}` : ''}`;
  const levelChoice = (choice: Level) => {
    setLevel(choice);
  };

  return (
    <EditorFrame title={title} onClose={close} busy={working}>
      {loading && pages.length === 0 && !loadError ? <p className="zq-pdf-status" role="status">{t('opening')}</p> : null}
      {loadError ? <p className="zq-pdf-error" role="alert">{loadError}</p> : null}
      {!loadError && (
        <>
          <div className="zq-pdf-tabs" role="tablist">
            {(['pages', 'compress', 'images'] as const).map((name) => (
              <button key={name} type="button" role="tab" aria-selected={tab === name} disabled={working} data-pdf-tab={name} onClick={() => setTab(name)}>
                {t(`tabs.${name}`)}
              </button>
            ))}
          </div>
          {tab === 'pages' && (
            <div className="zq-pdf-pages">
              <p className="zq-pdf-hint">{pages.length === 0 && !loading ? t('keepOne') : t('pagesHint')}</p>
              <div className="zq-pdf-tools">
                <button type="button" disabled={loading || working} data-pdf-add onClick={() => addInput.current?.click()}>
                  {t(merge ? 'mergePages' : 'addPdf')}
                </button>
                <input
                  ref={addInput}
                  type="file"
                  accept="application/pdf,.pdf"
                  multiple
                  hidden
                  data-pdf-add-input
                  onChange={(event) => {
                    const files = Array.from(event.target.files ?? []);
                    // The same files can be chosen again after the dialog closes.
                    event.target.value = '';
                    if (files.length > 0) void addPdfs(files);
                  }}
                />
                {changed && !merge && (
                  <button type="button" disabled={working} data-pdf-reset onClick={reset}>
                    {t('reset')}
                  </button>
                )}
              </div>
              {!selectionEmpty && (
                <div className="zq-pdf-selection" role="toolbar" aria-label={t('selected', { count: selection.size })}>
                  <span>{t('selected', { count: selection.size })}</span>
                  <button type="button" disabled={working} data-pdf-extract onClick={() => void extract()}>
                    {t('extract')}
                  </button>
                  <button type="button" disabled={working} data-pdf-rotate-selected onClick={() => rotateIds(selection)}>
                    {t('rotate')}
                  </button>
                  <button type="button" disabled={working} data-pdf-remove-selected onClick={() => removeIds(selection)}>
                    {t('remove')}
                  </button>
                  <button type="button" disabled={working} onClick={() => setSelection(new Set())}>
                    {t('clear')}
                  </button>
                </div>
              )}
              <ol className="zq-pdf-grid">
                {pages.map((page, index) => (
                  <li key={page.id} className="zq-pdf-card" data-page-id={page.id} data-rotation={page.rotation} aria-selected={selection.has(page.id)}>
                    <label>
                      <input type="checkbox" checked={selection.has(page.id)} disabled={working} onChange={() => toggle(page.id)} aria-label={t('pageLabel', { number: index + 1 })} />
                      <span>{index + 1}</span>
                    </label>
                    <button type="button" className="zq-pdf-thumb" disabled={working} onClick={() => toggle(page.id)} aria-label={t('pageLabel', { number: index + 1 })}>
                      <img src={page.thumbUrl} alt="" style={{ transform: `rotate(${page.rotation}deg)`, aspectRatio: String(page.aspect) }} />
                    </button>
                    <div className="zq-pdf-card-tools">
                      <button type="button" disabled={working} data-pdf-rotate onClick={() => rotateIds(new Set([page.id]))}>
                        {t('rotate')}
                      </button>
                      <CardMoves index={index} count={pages.length} disabled={working} onRemove={() => removeIds(new Set([page.id]))} onMove={(step) => move(index, step)} />
                    </div>
                  </li>
                ))}
              </ol>
            </div>
          )}
          {tab === 'compress' && (
            <div className="zq-pdf-compress">
              <fieldset>
                {(Object.keys(LEVELS) as Level[]).map((choice) => (
                  <label key={choice}>
                    <input type="radio" name="pdf-level" checked={level === choice} disabled={compressing || busy !== null} onChange={() => levelChoice(choice)} />
                    <span>{t(`levels.${choice}`)}</span>
                    <small>{t(`levels.${choice}Hint`)}</small>
                  </label>
                ))}
              </fieldset>
              {compressing && progress && <p role="status">{t('compressing', { done: progress.done, total: progress.total })}</p>}
              {compression && compression.level === level && (
                compressedSmaller ? (
                  <div className="zq-pdf-result" data-pdf-result="smaller">
                    <p>{t('smaller', { before: formatFileSize(compression.before), after: formatFileSize(compression.after), percent: percentSmaller(compression.before, compression.after) })}</p>
                    <meter min={0} max={1} value={compression.after / compression.before} />
                  </div>
                ) : (
                  <p className="zq-pdf-result" data-pdf-result="compact">{t('alreadyCompact', { size: formatFileSize(compression.before) })}</p>
                )
              )}
              <p className="zq-pdf-hint">{t('compressNote')}</p>
            </div>
          )}
          {tab === 'images' && (
            <div className="zq-pdf-images">
              <label>
                {t('format')}
                <select value={format} disabled={working} data-pdf-format onChange={(event) => setFormat(event.target.value === 'image/png' ? 'image/png' : 'image/jpeg')}>
                  <option value="image/jpeg">JPEG</option>
                  <option value="image/png">PNG</option>
                </select>
              </label>
              <p>{t('allPages', { count: pages.length })}</p>
              {!selectionEmpty && (
                <label>
                  <input type="checkbox" checked={selectedOnly} disabled={working} onChange={(event) => setSelectedOnly(event.target.checked)} />
                  {t('selectedPages', { count: selection.size })}
                </label>
              )}
              <div className="zq-pdf-tools">
                {request.kind === 'edit' && request.editable && request.onInsertImages && (
                  <button type="button" disabled={!ready || scope.length === 0} data-pdf-insert onClick={() => void insertPictures()}>
                    {t('insertIntoNote')}
                  </button>
                )}
                <button type="button" className="zq-primary" disabled={!ready || scope.length === 0} data-pdf-download-images onClick={() => void downloadPictures()}>
                  {t(scope.length === 1 ? 'downloadImage' : 'downloadZip')}
                </button>
              </div>
            </div>
          )}
        </>
      )}
      {busy && (
        <p className="zq-pdf-status" role="status">
          {busy}
          {progress && <progress max={progress.total} value={progress.done} />}
        </p>
      )}
      {error && (
        <p className="zq-pdf-error" role="alert">
          {error}
        </p>
      )}
      <div className="zq-pdf-footer">
        <button type="button" disabled={working} onClick={close}>
          {t('cancel')}
        </button>
        {tab !== 'images' && (
          <>
            <button type="button" disabled={!canDownload} data-pdf-download onClick={() => void downloadPdf()}>
              {t('download')}
            </button>
            {editable ? (
              <>
                <button type="button" disabled={!canSave} data-pdf-save-copy onClick={() => void saveCopy()}>
                  {t('saveCopy')}
                </button>
                <button type="button" className="zq-primary" disabled={!canSave} data-pdf-replace onClick={() => void replace()}>
                  {t('replace')}
                </button>
              </>
            ) : (
              <button type="button" className="zq-primary" disabled={!canSave} data-pdf-save-copy onClick={() => void saveCopy()}>
                {t(merge ? 'savePdf' : 'saveCopy')}
              </button>
            )}
          </>
        )}
      </div>
    </EditorFrame>
  );
}

type Picture = { key: string; name: string; bytes: Uint8Array; mime: string; url: string };

function PicturesToPdf({ request, onSaveNewFile, onNotify, onClose }: PdfEditorModalProps & { request: Extract<PdfEditRequest, { kind: 'imagesToPdf' }> }) {
  const { t } = useTranslation('pdfEditor');
  const failureText = useFailureText();
  const [pictures, setPictures] = useState<Picture[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [size, setSize] = useState<PageSize>('fit');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let stopped = false;
    const urls: string[] = [];
    void (async () => {
      const found: Picture[] = [];
      for (const [index, item] of request.items.entries()) {
        const loaded = await item.load().catch(() => null);
        if (stopped) return;
        if (!loaded) continue;
        const url = URL.createObjectURL(new Blob([loaded.bytes as Uint8Array<ArrayBuffer>], { type: loaded.mime }));
        urls.push(url);
        found.push({ key: `i-${index}`, name: item.name, bytes: loaded.bytes, mime: loaded.mime, url });
      }
      if (found.length === 0) setLoadError(t('couldNotRead'));
      setPictures(found);
      setLoading(false);
    })();
    return () => {
      stopped = true;
      for (const url of urls) URL.revokeObjectURL(url);
    };
    // Loading runs once per request: each request has its own window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const bundle = async () => picturesToPdf(await Promise.all(pictures.map((picture) => preparePicture(picture.bytes, picture.mime))), size);
  const run = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };
  const name = t('imagesName');
  const save = () =>
    run(async () => {
      const answer = await (request.onSavePdf ?? onSaveNewFile)(pdfFile(await bundle(), name));
      if (!answer.ok) throw new Error(answer.error);
      onNotify(t('savedNew'));
      onClose();
    });
  const downloadPdf = () =>
    run(async () => {
      const failed = await download(pdfFile(await bundle(), name), name, t('saveFailed'));
      if (failed) throw new Error(failed);
    });
  const move = (index: number, by: -1 | 1) =>
    setPictures((current) => {
      const next = [...current];
      const [picture] = next.splice(index, 1);
      next.splice(index + by, 0, picture!);
      return next;
    });
  const ready = !loading && !busy && loadError === null && pictures.length > 0;
  const hint = useMemo(() => t('imagesHint', { count: pictures.length }), [t, pictures.length]);

  return (
    <EditorFrame title={t('makeTitle')} onClose={() => !busy && onClose()} busy={busy}>
      {loading && <p className="zq-pdf-status" role="status">{t('opening')}</p>}
      {loadError ? (
        <p className="zq-pdf-error" role="alert">{loadError}</p>
      ) : (
        !loading && (
          <>
            <p className="zq-pdf-hint">{hint}</p>
            <label>
              {t('pageSize')}
              <select value={size} disabled={busy} data-pdf-page-size onChange={(event) => setSize(event.target.value as PageSize)}>
                <option value="fit">{t('sizes.fit')}</option>
                <option value="a4">{t('sizes.a4')}</option>
                <option value="letter">{t('sizes.letter')}</option>
              </select>
            </label>
            <ol className="zq-pdf-grid">
              {pictures.map((picture, index) => (
                <li key={picture.key} className="zq-pdf-card">
                  <span>{index + 1}</span>
                  <img src={picture.url} alt={picture.name} />
                  <div className="zq-pdf-card-tools">
                    <CardMoves index={index} count={pictures.length} disabled={busy} onRemove={() => setPictures((current) => current.filter((entry) => entry.key !== picture.key))} onMove={(step) => move(index, step)} />
                  </div>
                </li>
              ))}
            </ol>
          </>
        )
      )}
      {busy && <p className="zq-pdf-status" role="status">{t('working')}</p>}
      {error && (
        <p className="zq-pdf-error" role="alert">
          {error}
        </p>
      )}
      <div className="zq-pdf-footer">
        <button type="button" disabled={busy} onClick={onClose}>
          {t('cancel')}
        </button>
        <button type="button" disabled={!ready} data-pdf-download onClick={() => void downloadPdf()}>
          {t('download')}
        </button>
        <button type="button" className="zq-primary" disabled={!ready} data-pdf-save-copy onClick={() => void save()}>
          {t('savePdf')}
        </button>
      </div>
    </EditorFrame>
  );
}
