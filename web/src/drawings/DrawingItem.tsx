// A drawing item in the note pane: its title, the drawing toolbar, the canvas, and the export,
// reset and hotkeys dialogs. Loaded as its own chunk with the drawing library when a drawing opens.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { saveFailureText, saveFile } from '../backup/saveFileNative';
import { editorMedia } from '../editor/mediaStore';
import { clearStashUpTo, writeStash } from '../editor/flushStash';
import { DRAWING_TOOLBAR, NARROW_TOOLBAR_PX, isSeparatorKey, placeCustomizeButton, readToolbarLayout } from '../editor/toolbarLayout';
import { updateNote, updateNoteWith } from '../notes/notesRepo';
import { itemTypeInfo, typeOf } from '../notes/noteRecord';
import { listHooks } from '../notesView/listHooks';
import type { NotePaneProps } from '../notesView/notePane';
import { openElementLink } from '../platform/links';
import { DrawingHotkeyList } from '../shortcuts/HotkeysPane';
import { useSettingsRecord } from '../settings/panes/useSettingsRecord';
import { openSettings } from '../settings/window/settingsRequests';
import { useTheme } from '../themes/theme';
import { useFinePointer, useMediaQuery } from '../ui/mediaQuery';
import { Modal } from '../ui/Modal';
import { DrawingCanvas, STEPS_TOOL, type DrawingCommands, type DrawingToolState, type SceneCodec } from './DrawingCanvas';
import { DrawingHistory, type VersionCanvasHost } from './DrawingHistory';
import { useToolOverflow } from './useToolOverflow';
import { saveDrawing, type DrawingFormat } from './drawingExport';
import { parseScene, serializeScene, withoutFrames } from './drawingScene';
import { DRAWING_SOURCE, drawingExportJson, loadDrawingPicture } from './drawingFiles';
import './drawings.css';

const codec: SceneCodec = { parse: (body) => parseScene(body, DRAWING_SOURCE), serialize: serializeScene, withoutFrames };

// The key each tool item sends the library, with "mod" for Command on macOS and Control elsewhere.
const KEYS: Record<string, { key: string; mod?: boolean; shift?: boolean }> = {
  keepTool: { key: 'q' }, hand: { key: 'h' }, selection: { key: 'v' }, rectangle: { key: 'r' }, diamond: { key: 'd' }, ellipse: { key: 'o' },
  arrow: { key: 'a' }, line: { key: 'l' }, freedraw: { key: 'p' }, text: { key: 't' }, image: { key: '9' }, eraser: { key: 'e' },
  frame: { key: 'f' }, laser: { key: 'k' }, undo: { key: 'z', mod: true }, redo: { key: 'z', mod: true, shift: true },
  zoomOut: { key: '-', mod: true }, zoomReset: { key: '0', mod: true }, zoomIn: { key: '=', mod: true }, open: { key: 'o', mod: true },
};
const READ_ONLY_KEYS = new Set(['zoomOut', 'zoomReset', 'zoomIn', 'resetView', 'hotkeys']);

function fileOfDataUrl(dataUrl: string, name: string): File {
  const comma = dataUrl.indexOf(',');
  const mime = /^data:([^;,]+)/.exec(dataUrl)?.[1] ?? 'application/octet-stream';
  const binary = atob(dataUrl.slice(comma + 1));
  const bytes = new Uint8Array(binary.length);
  for (let at = 0; at < binary.length; at += 1) bytes[at] = binary.charCodeAt(at);
  return new File([bytes], name, { type: mime });
}

export function DrawingItem({ item, onChanged, onOpenNoteLink }: NotePaneProps) {
  const { t } = useTranslation('editor');
  const { t: notesText } = useTranslation('notes');
  const theme = useTheme().shown;
  const readOnly = item.locked === 1 || item.trashed === 1;
  const [title, setTitle] = useState(item.title);
  useEffect(() => setTitle(item.title), [item.title]);
  // The body the canvas opened with; its own saves do not reopen it, another writer's change does.
  const written = useRef(item.body);
  const [opened, setOpened] = useState({ body: item.body, round: 0 });
  useEffect(() => {
    if (item.body !== written.current) {
      written.current = item.body;
      setOpened((current) => ({ body: item.body, round: current.round + 1 }));
    }
  }, [item.body]);
  const readable = useMemo(() => parseScene(opened.body, DRAWING_SOURCE) !== 'unreadable', [opened.body]);
  const flushRef = useRef<(() => void) | null>(null);
  const commandsRef = useRef<DrawingCommands | null>(null);
  const [tool, setTool] = useState<DrawingToolState | null>(null);
  const [dialog, setDialog] = useState<'export' | 'reset' | 'hotkeys' | null>(null);
  const [history, setHistory] = useState(false);
  // Full screen is a dialog of its own; the canvas moves there and back with the last saved body.
  const [full, setFull] = useState(false);
  const [escapeOwned, setEscapeOwned] = useState(false);
  const toggleFull = (next: boolean) => {
    flushRef.current?.();
    setOpened((current) => ({ body: written.current, round: current.round + 1 }));
    setEscapeOwned(false);
    setFull(next);
  };
  const [notice, setNotice] = useState<string | null>(null);

  const latestItem = useRef(item);
  latestItem.current = item;
  const writing = useRef<Promise<unknown>>(Promise.resolve());
  const storeBody = (body: string) => {
    // The body before this save goes to the version history, as an edit in a note's editor would.
    const before = { ...latestItem.current, body: written.current };
    written.current = body;
    const seq = writeStash(item.id, body);
    writing.current = updateNote(item.id, { body }).then((saved) => {
      if (seq !== null) clearStashUpTo(item.id, seq);
      if (saved) {
        listHooks().recordEdit(item.id, before, body);
        onChanged();
      }
    });
  };
  const flushWritten = async () => {
    flushRef.current?.();
    await writing.current;
  };

  // "?" outside a text field opens the hotkeys, as in the library.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (event.key !== '?' || target?.closest('input, textarea, [contenteditable="true"]')) return;
      event.preventDefault();
      event.stopPropagation();
      setDialog('hotkeys');
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const run = (key: string) => {
    const commands = commandsRef.current;
    if (!commands) return;
    const press = KEYS[key];
    if (press) commands.press(press.key, press);
    else if (key === 'steps') commands.steps();
    else if (key === 'resetView') commands.resetView();
    else if (key === 'reset') setDialog('reset');
    else if (key === 'hotkeys') setDialog('hotkeys');
    else if (key === 'customize') openSettings({ category: 'formatBar', tab: 'drawing' });
  };
  const activeKey = (key: string): boolean => {
    if (!tool) return false;
    if (key === 'keepTool') return tool.locked && tool.tool !== STEPS_TOOL;
    if (key === 'steps') return tool.tool === STEPS_TOOL;
    return tool.tool === key;
  };
  // The user's arrangement from the toolbar settings; hidden items are left out, and the customiser
  // is offered only where a precise pointer can drag the board's buttons.
  const { settings } = useSettingsRecord();
  const precise = useFinePointer();
  const wide = useMediaQuery(`(min-width: ${NARROW_TOOLBAR_PX}px)`);
  const layout = placeCustomizeButton(DRAWING_TOOLBAR.resolve(readToolbarLayout(settings.formatBar, 'drawing')), wide);
  const shown = [...layout.bar, ...layout.end].filter((key) => (key !== 'customize' || (precise && !readOnly)) && (!readOnly || READ_ONLY_KEYS.has(key)));
  // Items that do not fit on the toolbar's first row wait behind "More tools".
  const toolRow = useRef<HTMLDivElement>(null);
  const overflow = useToolOverflow(toolRow);
  const [toolsOpen, setToolsOpen] = useState(false);
  const folded = !toolsOpen && overflow.cut !== null;
  // The arranged items, then the pane's own full-screen, export and history buttons, in one row.
  type Entry = { key: string; divider?: true; label?: string; pressed?: boolean; run?: () => void };
  const entries: Entry[] = [
    ...shown.map((key): Entry => (isSeparatorKey(key) ? { key, divider: true } : {
      key,
      label: key === 'zoomReset' && tool ? `${Math.round(tool.zoom * 100)}%` : t(`toolbar.drawing.${key}`),
      pressed: activeKey(key),
      run: () => run(key),
    })),
    { key: 'fullScreen', label: notesText(full ? 'fullScreen.leave' : 'fullScreen.enter'), run: () => toggleFull(!full) },
    { key: 'export', label: t('drawing.export'), run: () => { flushRef.current?.(); setDialog('export'); } },
    ...(full ? [] : [{ key: 'history', label: t('noteMenu.history'), pressed: history, run: () => void flushWritten().then(() => setHistory(!history)) }]),
  ];

  const saveTitle = (next: string) => {
    void updateNoteWith(item.id, (stored) => (stored.title === next ? null : { title: next })).then((patch) => patch && onChanged());
  };

  const canvasHost: VersionCanvasHost = {
    codec,
    theme,
    extraThinLabel: t('drawing.extraThin'),
    menuLabel: t('drawing.menu'),
    loadPicture: loadDrawingPicture,
    storePicture: async (file) => `zq:img/${await editorMedia().storePicture(file)}`,
    toFile: fileOfDataUrl,
    onOpenLink: (url) => openElementLink(url, onOpenNoteLink && ((target) => onOpenNoteLink(target, item.id))),
  };

  const surface = (
    <>
      <div className="zq-drawing-toolbar" role="toolbar" aria-label={t('drawing.toolbar')}>
        <div ref={toolRow} id={`zq-drawing-tools-${item.id}`} className="zq-drawing-tools" style={folded ? { maxHeight: overflow.rowHeight } : undefined}>
          {entries.map((entry, index) => {
            // Folded items keep their place in the row, so that what fits is measured, but cannot be reached.
            const over = folded && overflow.cut !== null && index >= overflow.cut;
            return entry.divider ? (
              <span key={entry.key} className="zq-drawing-divider" aria-hidden="true" />
            ) : (
              <button key={entry.key} type="button" className={over ? 'zq-drawing-tool zq-drawing-tool-over' : 'zq-drawing-tool'} data-drawing-tool={entry.key}
                aria-pressed={entry.pressed} aria-hidden={over || undefined} tabIndex={over ? -1 : undefined} onClick={entry.run}>
                {entry.label}
              </button>
            );
          })}
        </div>
        {overflow.cut !== null && (
          <button type="button" className="zq-drawing-tool" data-drawing-tool="more" aria-expanded={!folded} aria-controls={`zq-drawing-tools-${item.id}`}
            onClick={() => setToolsOpen(folded)}>
            {t(folded ? 'drawing.moreTools' : 'drawing.fewerTools')}
          </button>
        )}
        {/* "Style" comes and goes with the selection, so it stays in sight rather than behind "More tools". */}
        {!readOnly && tool?.styled && (
          <button type="button" className="zq-drawing-tool" data-drawing-tool="style" aria-pressed={tool.styleOpen} onClick={() => commandsRef.current?.toggleStyle()}>
            {t('drawing.style')}
          </button>
        )}
      </div>
      <DrawingCanvas
        key={opened.round}
        {...canvasHost}
        body={opened.body}
        readOnly={readOnly}
        onBodyChange={storeBody}
        onToolState={setTool}
        onEscapeOwnedChange={setEscapeOwned}
        flushRef={flushRef}
        commandsRef={commandsRef}
      />
    </>
  );

  return (
    <article className="zq-drawing-item" data-note-id={item.id} data-drawing-item="">
      <input
        className="zq-note-title"
        aria-label={t('drawing.title')}
        placeholder={notesText(itemTypeInfo(typeOf(item)).titleKey)}
        value={title}
        readOnly={readOnly}
        onChange={(event) => setTitle(event.target.value)}
        onBlur={(event) => saveTitle(event.target.value)}
      />
      {readable ? (
        full ? (
          <Modal title={title.trim() || notesText('list.untitled')} className="zq-drawing-full" escape={!escapeOwned} onClose={() => toggleFull(false)}>
            {surface}
          </Modal>
        ) : (
          surface
        )
      ) : (
        <p role="alert" className="zq-drawing-unreadable" data-drawing-unreadable="">
          {t('drawing.unreadable')}
        </p>
      )}
      {history && !full && (
        <DrawingHistory itemId={item.id} host={canvasHost} readOnly={readOnly} flush={flushWritten} onRestored={onChanged} onClose={() => setHistory(false)} />
      )}
      {notice && (
        <p role="status" className="zq-drawing-notice" data-drawing-notice="">
          {notice}
        </p>
      )}
      {dialog === 'export' && (
        <DrawingExportDialog
          dark={theme === 'dark'}
          onClose={() => setDialog(null)}
          onExport={async (format, options) => {
            setDialog(null);
            setNotice(null);
            const exported = await drawingExportJson(written.current);
            if (!exported) {
              setNotice(t('drawing.exportFailed'));
              return;
            }
            try {
              const result = await saveDrawing(title, exported.json, format, options, saveFile);
              if (!result.ok && result.reason === 'failed') setNotice(saveFailureText(result, t('drawing.exportFailed')));
              else if (result.ok) setNotice(t('drawing.exported'));
            } catch (error) {
              setNotice(error instanceof Error && error.message ? error.message : t('drawing.exportFailed'));
            }
          }}
        />
      )}
      {dialog === 'reset' && (
        <Modal title={t('drawing.resetTitle')} onClose={() => setDialog(null)}>
          <p>{t('drawing.resetText')}</p>
          <div className="zq-modal-actions">
            <button type="button" className="zq-button" onClick={() => setDialog(null)}>
              {t('common:cancel')}
            </button>
            <button type="button" className="zq-button zq-button-danger" data-drawing-reset-confirm="" onClick={() => { commandsRef.current?.clear(); setDialog(null); }}>
              {t('drawing.resetConfirm')}
            </button>
          </div>
        </Modal>
      )}
      {dialog === 'hotkeys' && (
        <Modal title={t('toolbar.drawing.hotkeys')} onClose={() => setDialog(null)}>
          <DrawingHotkeyList />
        </Modal>
      )}
    </article>
  );
}

function DrawingExportDialog({ dark, onClose, onExport }: { dark: boolean; onClose: () => void; onExport: (format: DrawingFormat, options: { background: boolean; dark: boolean }) => void }) {
  const { t } = useTranslation('editor');
  const [format, setFormat] = useState<DrawingFormat>('png');
  const [background, setBackground] = useState(true);
  const [darkColors, setDarkColors] = useState(dark);
  const formats: Array<[DrawingFormat, string]> = [['png', t('drawing.formatPicture')], ['svg', t('drawing.formatVector')], ['excalidraw', t('drawing.formatDrawing')]];
  return (
    <Modal title={t('drawing.export')} onClose={onClose}>
      <fieldset className="zq-drawing-export" data-drawing-export="">
        {formats.map(([value, label]) => (
          <label key={value}>
            <input type="radio" name="zq-drawing-format" value={value} checked={format === value} onChange={() => setFormat(value)} /> {label} (.{value})
          </label>
        ))}
        {format !== 'excalidraw' && (
          <>
            <label>
              <input type="checkbox" checked={background} onChange={(event) => setBackground(event.target.checked)} /> {t('drawing.includeBackground')}
            </label>
            <label>
              <input type="checkbox" checked={darkColors} onChange={(event) => setDarkColors(event.target.checked)} /> {t('drawing.darkColors')}
            </label>
          </>
        )}
      </fieldset>
      <div className="zq-modal-actions">
        <button type="button" className="zq-button zq-button-primary" data-drawing-export-save="" onClick={() => onExport(format, { background, dark: darkColors })}>
          {t('drawing.save')}
        </button>
      </div>
    </Modal>
  );
}

export default DrawingItem;
