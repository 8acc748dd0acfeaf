// A `doodle` block inside a note. The block keeps nothing but its text and height: each change
// rewrites the whole document into the block, so undo and redo are the note editor's own.
import { createElement, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { FenceBlock } from '../editor/mediaViews';
import { mountReactFenceView, type FenceView } from '../editor/fenceReactView';
import { Modal } from '../ui/Modal';
import { useMediaQuery } from '../ui/mediaQuery';
import { AREA_WIDTH, blockHeight, clampBlockHeight, doodleInfo, readDoodle, writeDoodle, type DoodleDoc } from './doodleDoc';
import { DoodleBoard } from './DoodleBoard';
import { doodleSvg } from './doodlePaint';
import { setFullScreen, usePen } from './penStore';

const TOUCH_ONLY = '(hover: none) and (pointer: coarse)';

/** Whether a block's text is a doodle at all (its contents are repaired on reading). */
export function isDoodleText(text: string): boolean {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && (value as { v?: unknown }).v === 1 && Array.isArray((value as { strokes?: unknown }).strokes);
  } catch {
    return false;
  }
}


type BlockProps = { doc: DoodleDoc; info: string; block: FenceBlock };

function DoodleBlockView({ doc, info, block }: BlockProps) {
  const { t } = useTranslation('editor');
  const pen = usePen();
  const touchOnly = useMediaQuery(TOUCH_ONLY);
  const frame = useRef<HTMLDivElement | null>(null);
  const [dragHeight, setDragHeight] = useState<number | null>(null);
  const height = dragHeight ?? blockHeight(info);
  // Only the main note editor draws; anywhere else the block just shows the doodle.
  const inMainEditor = block.editorElement().closest('.zq-editor-topgapped') !== null;
  const editable = block.editable() && inMainEditor;
  const write = (next: DoodleDoc, nextHeight = blockHeight(info)) => block.write(doodleInfo(nextHeight), writeDoodle(next));
  const history = { canUndo: true, canRedo: true, onUndo: () => block.undo(), onRedo: () => block.redo() };
  const full = pen.fullScreen === doc.id;

  const startResize = (event: React.PointerEvent<HTMLDivElement>) => {
    if (!editable) return;
    event.preventDefault();
    const startY = event.clientY;
    const start = blockHeight(info);
    const scale = AREA_WIDTH / Math.max(1, frame.current?.getBoundingClientRect().width ?? AREA_WIDTH);
    const target = event.currentTarget;
    target.setPointerCapture(event.pointerId);
    let latest = start;
    const move = (moveEvent: PointerEvent) => {
      latest = clampBlockHeight(start + (moveEvent.clientY - startY) * scale);
      setDragHeight(latest);
    };
    const up = () => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', up);
      target.removeEventListener('pointercancel', up);
      setDragHeight(null);
      if (latest !== start) write(doc, latest);
    };
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
  };

  if (!inMainEditor) {
    return <figure className="doodle" dangerouslySetInnerHTML={{ __html: doodleSvg(doc, { height, attributes: ' width="100%"' }) }} />;
  }
  return (
    <div ref={frame} className="zq-doodle-block" style={{ '--zq-doodle-ratio': `${AREA_WIDTH} / ${height}` } as React.CSSProperties}>
      <DoodleBoard
        doc={doc}
        height={height}
        editable={editable}
        place="block"
        {...history}
        onChange={(next) => write(next)}
        onFullScreen={() => setFullScreen(doc.id)}
        fullScreenOnly={touchOnly}
      />
      {editable && <div className="zq-doodle-resize" role="separator" aria-orientation="horizontal" title={t('doodle.resize')} aria-label={t('doodle.resize')} onPointerDown={startResize} />}
      {full && (
        <Modal title={t('doodle.title')} onClose={() => setFullScreen(null)} className="zq-doodle-dialog">
          <DoodleBoard doc={doc} height={height} editable={block.editable()} place="full" {...history} onChange={(next) => write(next)} />
        </Modal>
      )}
    </div>
  );
}

/** The editor's live view of a doodle block; a text that is not a doodle is left to the rendered code block. */
export function mountDoodleBlock(host: HTMLElement, block: FenceBlock): FenceView {
  return mountReactFenceView(host, (info, code) => {
    const doc = readDoodle(code);
    return doc ? createElement(DoodleBlockView, { doc, info, block }) : null;
  });
}
