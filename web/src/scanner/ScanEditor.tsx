// The document scanner's window: the photo with its page's corners to correct, then the straightened
// page with "Clean up" and the ways to put it into the note. The image work runs in the scan worker.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../ui/Modal';
import { encodeJpeg, loadPhoto, scanFileName } from './loadPhoto';
import { onePagePdf } from './onePagePdf';
import { startScanWorker, type ScanClient } from './scanClient';
import { handlePoint, insetQuad, MAX_PAGE_PX, moveHandle, quadArea, quadValid, wholeQuad, type Paper, type PixelImage, type Quad } from './scanGeometry';
import './ScanEditor.css';

export type ScanDone =
  | { kind: 'text'; page: Uint8Array }
  | { kind: 'picture'; file: File; page: Uint8Array | null }
  | { kind: 'pdf'; file: File; page: Uint8Array | null };

export type ScanEditorProps = {
  file: File;
  /** The picture is already a flat page: corner finding is skipped. */
  flat: boolean;
  withTextOffer: boolean;
  onRetake: () => void;
  onDone: (done: ScanDone) => void;
  onClose: () => void;
};

export const CLEAN_UP_KEY = 'tessellarium.scan.cleanUp';

/** Whether "Clean up" is on; unreadable storage counts as off. */
export function readCleanUp(): boolean {
  try {
    return localStorage.getItem(CLEAN_UP_KEY) === '1';
  } catch {
    return false;
  }
}

function storeCleanUp(on: boolean): void {
  try {
    if (on) localStorage.setItem(CLEAN_UP_KEY, '1');
    else localStorage.removeItem(CLEAN_UP_KEY);
  } catch {
    // Storage refused: the switch still works for this window.
  }
}

type Photo = { image: PixelImage; bitmap: ImageBitmap };
type Result = { raw: PixelImage; shown: PixelImage; paper: Paper | null };
type Step = 'loading' | 'failed' | 'corners' | 'result';

const MAGNIFIER = 110;
const ZOOM = 2.5;

export function ScanEditor({ file, flat, withTextOffer, onRetake, onDone, onClose }: ScanEditorProps): ReactElement {
  const { t } = useTranslation('editor');
  const [step, setStep] = useState<Step>('loading');
  const [working, setWorking] = useState(false);
  const [photo, setPhoto] = useState<Photo | null>(null);
  const [quad, setQuad] = useState<Quad | null>(null);
  const [found, setFound] = useState<boolean | null>(null);
  const [warpFailed, setWarpFailed] = useState(false);
  const [result, setResult] = useState<Result | null>(null);
  const [cleanUp, setCleanUp] = useState(readCleanUp);
  const [addText, setAddText] = useState(false);
  const client = useRef<ScanClient | null>(null);

  const finishPage = useCallback(async (worker: ScanClient, raw: PixelImage, paper: Paper | null) => {
    let shown = raw;
    if (readCleanUp()) {
      const cleaned = await worker.ask({ type: 'clean' });
      // A failed clean keeps the raw page.
      if (cleaned.type === 'clean') shown = cleaned.page;
    }
    setResult({ raw, shown, paper });
    setStep('result');
  }, []);

  useEffect(() => {
    let live = true;
    const worker = startScanWorker();
    client.current = worker;
    setStep('loading');
    setPhoto(null);
    setResult(null);
    setQuad(null);
    setFound(null);
    setWarpFailed(false);
    void (async () => {
      try {
        const loaded = await loadPhoto(file);
        if (!live) return loaded.bitmap.close();
        setPhoto(loaded);
        const { width, height } = loaded.image;
        // The worker keeps what it is sent, so it gets a copy and the window keeps the photo.
        const copy = new Uint8ClampedArray(loaded.image.data);
        const img = { data: copy, width, height };
        if (flat) {
          const answer = await worker.ask({ type: 'flat', img }, [copy.buffer]);
          if (!live) return;
          if (answer.type !== 'clean') throw new Error('flat');
          setQuad(wholeQuad(width, height));
          await finishPage(worker, answer.page, null);
          return;
        }
        const answer = await worker.ask({ type: 'photo', img }, [copy.buffer]);
        if (!live) return;
        if (answer.type !== 'photo') throw new Error('photo');
        setFound(answer.found);
        setQuad(answer.found ? answer.corners : insetQuad(width, height, 0.04));
        setStep('corners');
      } catch {
        if (live) setStep('failed');
      }
    })();
    return () => {
      live = false;
      worker.close();
      client.current = null;
    };
  }, [file, flat, finishPage]);

  useEffect(() => () => photo?.bitmap.close(), [photo]);

  const valid = quad !== null && quadValid(quad);

  const takePage = async () => {
    const worker = client.current;
    if (!worker || !photo || !quad || !valid || working) return;
    setWorking(true);
    setWarpFailed(false);
    try {
      const { width, height } = photo.image;
      const answer = await worker.ask({ type: 'warp', quad, snap: quadArea(quad) >= 0.5 * width * height, maxPx: MAX_PAGE_PX });
      if (client.current !== worker) return;
      // The photo stays with its corners, so the user can try again or retake.
      if (answer.type !== 'warp') return setWarpFailed(true);
      await finishPage(worker, answer.page, answer.paper);
    } finally {
      setWorking(false);
    }
  };

  const switchCleanUp = async (on: boolean) => {
    setCleanUp(on);
    storeCleanUp(on);
    const worker = client.current;
    if (!result || !worker) return;
    if (!on) return setResult({ ...result, shown: result.raw });
    setWorking(true);
    try {
      const answer = await worker.ask({ type: 'clean' });
      if (answer.type === 'clean' && client.current === worker) setResult((now) => (now ? { ...now, shown: answer.page } : now));
    } finally {
      setWorking(false);
    }
  };

  const choose = async (kind: ScanDone['kind']) => {
    if (!result || working) return;
    setWorking(true);
    try {
      const rawJpeg = kind === 'text' || addText ? await encodeJpeg(result.raw) : null;
      if (kind === 'text') return onDone({ kind, page: rawJpeg! });
      const shownJpeg = result.shown === result.raw && rawJpeg ? rawJpeg : await encodeJpeg(result.shown);
      if (kind === 'picture') {
        onDone({ kind, file: new File([shownJpeg as BlobPart], scanFileName(file.name, '.jpg'), { type: 'image/jpeg' }), page: rawJpeg });
      } else {
        const pdf = onePagePdf(shownJpeg, result.paper);
        onDone({ kind, file: new File([pdf as BlobPart], scanFileName(file.name, '.pdf'), { type: 'application/pdf' }), page: rawJpeg });
      }
    } catch {
      setStep('failed');
    } finally {
      setWorking(false);
    }
  };

  return (
    <Modal title={t('scanner.title')} onClose={onClose} escape={!working} closeOnBackdrop={false} className="zq-scan-editor">
      <div className="zq-scan-body" data-step={step} data-working={working ? 'true' : undefined} data-found={found === null ? undefined : String(found)}>
        {step === 'loading' && <p className="zq-scan-status">{t('scanner.title')}</p>}
        {step === 'failed' && (
          <>
            <p className="zq-scan-status" role="alert">
              {t('scanner.failed')}
            </p>
            <div className="zq-scan-actions">
              <button type="button" className="zq-button" onClick={onRetake}>
                {t('scanner.retake')}
              </button>
            </div>
          </>
        )}
        {step === 'corners' && photo && quad && (
          <>
            <CornerView photo={photo} quad={quad} valid={valid} onChange={setQuad} onEnter={() => void takePage()} />
            {warpFailed && (
              <p className="zq-error" role="alert">
                {t('scanner.failed')}
              </p>
            )}
            <p className="zq-hint">{t('scanner.dragHint')}</p>
            <div className="zq-scan-actions">
              <button type="button" className="zq-button zq-button-quiet" onClick={onRetake} disabled={working}>
                {t('scanner.retake')}
              </button>
              <button type="button" className="zq-button zq-button-primary" onClick={() => void takePage()} disabled={!valid || working}>
                {t('scanner.usePage')}
              </button>
            </div>
          </>
        )}
        {step === 'result' && result && (
          <>
            <PagePreview page={result.shown} />
            <label className="zq-scan-switch">
              <input type="checkbox" role="switch" checked={cleanUp} disabled={working} onChange={(event) => void switchCleanUp(event.target.checked)} />
              {t('scanner.cleanUp')}
            </label>
            {withTextOffer && (
              <label className="zq-scan-switch">
                <input type="checkbox" role="switch" checked={addText} disabled={working} onChange={(event) => setAddText(event.target.checked)} />
                {t('scanner.addText')}
              </label>
            )}
            <div className="zq-scan-choices">
              <button type="button" disabled={working} onClick={() => void choose('picture')}>
                <strong>{t('scanner.asPicture')}</strong>
                <span>{t('scanner.asPictureHint')}</span>
              </button>
              <button type="button" disabled={working} onClick={() => void choose('pdf')}>
                <strong>{t('scanner.asPdf')}</strong>
                <span>{t('scanner.asPdfHint')}</span>
              </button>
              {withTextOffer && (
                <button type="button" disabled={working} onClick={() => void choose('text')}>
                  <strong>{t('scanner.asText')}</strong>
                  <span>{t('scanner.asTextHint')}</span>
                </button>
              )}
            </div>
          </>
        )}
      </div>
    </Modal>
  );
}

function PagePreview({ page }: { page: PixelImage }): ReactElement {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const context = canvas.current?.getContext('2d');
    context?.putImageData(new ImageData(new Uint8ClampedArray(page.data), page.width, page.height), 0, 0);
  }, [page]);
  return <canvas ref={canvas} className="zq-scan-page" width={page.width} height={page.height} data-width={page.width} data-height={page.height} />;
}

type Drag = { handle: number; pointer: number; lastX: number; lastY: number; touch: boolean };

function CornerView({ photo, quad, valid, onChange, onEnter }: { photo: Photo; quad: Quad; valid: boolean; onChange: (quad: Quad) => void; onEnter: () => void }): ReactElement {
  const { t } = useTranslation('editor');
  const { width, height } = photo.image;
  const canvas = useRef<HTMLCanvasElement>(null);
  const lens = useRef<HTMLCanvasElement>(null);
  const drag = useRef<Drag | null>(null);
  const [magnifier, setMagnifier] = useState<{ left: number; top: number; at: { x: number; y: number } } | null>(null);

  useEffect(() => {
    canvas.current?.getContext('2d')?.drawImage(photo.bitmap, 0, 0);
  }, [photo]);

  // Screen pixels to photo pixels, from the drawn size of the photo.
  const photoPerScreen = () => width / (canvas.current?.getBoundingClientRect().width || width);

  useEffect(() => {
    const context = lens.current?.getContext('2d');
    if (!context || !magnifier) return;
    const span = MAGNIFIER / ZOOM * photoPerScreen();
    context.clearRect(0, 0, MAGNIFIER, MAGNIFIER);
    context.drawImage(photo.bitmap, magnifier.at.x - span / 2, magnifier.at.y - span / 2, span, span, 0, 0, MAGNIFIER, MAGNIFIER);
    context.strokeStyle = 'rgba(255, 0, 0, 0.9)';
    context.lineWidth = 1;
    context.beginPath();
    context.moveTo(MAGNIFIER / 2, 0);
    context.lineTo(MAGNIFIER / 2, MAGNIFIER);
    context.moveTo(0, MAGNIFIER / 2);
    context.lineTo(MAGNIFIER, MAGNIFIER / 2);
    context.stroke();
  });

  const placeMagnifier = (clientX: number, clientY: number, at: { x: number; y: number }) => {
    let top = clientY - 40 - MAGNIFIER;
    if (top < 8) top = clientY + 40;
    setMagnifier({ left: clientX - MAGNIFIER / 2, top, at });
  };

  const down = (handle: number) => (event: ReactPointerEvent<HTMLButtonElement>) => {
    event.preventDefault();
    event.currentTarget.focus();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const touch = event.pointerType === 'touch';
    drag.current = { handle, pointer: event.pointerId, lastX: event.clientX, lastY: event.clientY, touch };
    if (touch) placeMagnifier(event.clientX, event.clientY, handlePoint(quad, handle));
  };
  const move = (event: ReactPointerEvent<HTMLButtonElement>) => {
    const active = drag.current;
    if (!active || active.pointer !== event.pointerId) return;
    const scale = photoPerScreen();
    const next = moveHandle(quad, active.handle, (event.clientX - active.lastX) * scale, (event.clientY - active.lastY) * scale, width, height);
    active.lastX = event.clientX;
    active.lastY = event.clientY;
    onChange(next);
    if (active.touch) placeMagnifier(event.clientX, event.clientY, handlePoint(next, active.handle));
  };
  const up = () => {
    drag.current = null;
    setMagnifier(null);
  };
  const key = (handle: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    const step = event.shiftKey ? 10 : 1;
    const arrows: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
    const delta = arrows[event.key];
    if (delta) {
      event.preventDefault();
      onChange(moveHandle(quad, handle, delta[0], delta[1], width, height));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (valid) onEnter();
    }
  };

  const outline = quad.map((p) => `${p.x},${p.y}`).join(' ');
  return (
    <div className="zq-scan-photo">
      <canvas ref={canvas} width={width} height={height} />
      <svg viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" aria-hidden="true">
        <path d={`M0,0H${width}V${height}H0Z M${outline.replace(/ /g, ' L')}Z`} fillRule="evenodd" fill="rgba(0, 0, 0, 0.45)" />
        <polygon points={outline} fill="none" className={valid ? 'zq-scan-outline' : 'zq-scan-outline zq-scan-invalid'} data-valid={String(valid)} strokeWidth={width / 300} />
      </svg>
      {[0, 1, 2, 3, 4, 5, 6, 7].map((handle) => {
        const p = handlePoint(quad, handle);
        return (
          <button
            key={handle}
            type="button"
            className={handle < 4 ? 'zq-scan-handle' : 'zq-scan-handle zq-scan-side'}
            data-handle={handle}
            data-x={p.x.toFixed(1)}
            data-y={p.y.toFixed(1)}
            aria-label={t('scanner.dragHint')}
            title={t('scanner.dragHint')}
            style={{ left: `${(p.x / width) * 100}%`, top: `${(p.y / height) * 100}%` }}
            onPointerDown={down(handle)}
            onPointerMove={move}
            onPointerUp={up}
            onPointerCancel={up}
            onKeyDown={key(handle)}
          />
        );
      })}
      {magnifier && <canvas ref={lens} className="zq-scan-magnifier" width={MAGNIFIER} height={MAGNIFIER} style={{ left: magnifier.left, top: magnifier.top }} />}
    </div>
  );
}
