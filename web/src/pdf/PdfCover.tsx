// The cover of a PDF inside its attachment chip: page 1 cut short for a one-page document, else a
// strip of the first pages with a badge counting the pages not shown.
import { useEffect, useRef, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { pdfCover, pdfStrip } from '../editor/pdfCovers';
import type { PdfCoverPicture } from './pdfRender';
import { PdfOpenError } from './pdfjs';
import './pdfCover.css';

type CoverState = { kind: 'loading' } | { kind: 'password' } | { kind: 'failed' } | { kind: 'ready'; cover: PdfCoverPicture };

/** The third picture needs a chip at least this wide (30rem). */
const WIDE_CHIP_REM = 30;

export function PdfCover({ uuid, name }: { uuid: string; name: string }): ReactElement {
  const { t } = useTranslation('editor');
  const [state, setState] = useState<CoverState>({ kind: 'loading' });
  const [strip, setStrip] = useState<string[]>([]);
  const [wide, setWide] = useState(false);
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let gone = false;
    pdfCover(uuid).then(
      (cover) => {
        if (gone) return;
        setState({ kind: 'ready', cover });
        if (cover.pages > 1) pdfStrip(uuid).then((urls) => !gone && setStrip(urls), () => undefined);
      },
      (error: unknown) => !gone && setState({ kind: error instanceof PdfOpenError && error.kind === 'password' ? 'password' : 'failed' }),
    );
    return () => {
      gone = true;
    };
  }, [uuid]);

  useEffect(() => {
    const element = host.current;
    if (!element) return;
    const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
    const observer = new ResizeObserver(() => setWide(element.clientWidth >= WIDE_CHIP_REM * rem));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  let body: ReactElement;
  if (state.kind !== 'ready') {
    const message = state.kind === 'loading' ? t('media.pdfOpening') : state.kind === 'password' ? t('media.pdfPassword') : t('media.pdfFailed');
    body = <div className="zq-pdf-cover-message" data-state={state.kind}>{message}</div>;
  } else if (state.cover.pages === 1) {
    body = (
      <div className="zq-pdf-cover-single">
        <img src={state.cover.url} alt={t('media.pdfPageLabel', { name, page: 1, total: 1 })} />
      </div>
    );
  } else {
    const { pages, url } = state.cover;
    const shown = [url, ...strip.slice(0, wide ? 2 : 1)];
    const left = pages - shown.length;
    body = (
      <div className="zq-pdf-cover-strip">
        {shown.map((picture, index) => (
          <div key={picture} className="zq-pdf-cover-page">
            <img src={picture} alt={t('media.pdfPageLabel', { name, page: index + 1, total: pages })} />
            {index === shown.length - 1 && index > 0 && left > 0 && <span className="zq-pdf-cover-badge">+{left}</span>}
          </div>
        ))}
      </div>
    );
  }
  return (
    <div className="zq-pdf-cover" ref={host}>
      {body}
    </div>
  );
}
