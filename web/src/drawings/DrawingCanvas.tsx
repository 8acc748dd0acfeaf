// The canvas host: one Excalidraw instance over a drawing's body, with the program's layer around
// it: saving (debounced, flushed on leaving), pictures kept in the image store, embedded web content
// removed, numbered steps, the extra-thin stroke, and a command set for the toolbar above it.
import './excalidrawAssets';
import { CaptureUpdateAction, convertToExcalidrawElements, Excalidraw } from '@excalidraw/excalidraw';
import '@excalidraw/excalidraw/index.css';
import { useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { createPortal } from 'react-dom';
import { shortcutPlatform } from '../shortcuts/shortcuts';

import { installCanvasFilter } from './canvasFilter';
import { DrawingMenu } from './DrawingMenu';
import { readLibraryMenu, type LibraryMenuEntry } from './drawingMenu';
import { splitTitle } from './drawingTooltip';
import { near, placeLinkPopup } from './linkPopup';
import { dropLeftOutFaces } from './excalidrawAssets';
import { createDrawingSaver, type DrawingSaver } from './drawingSaver';
import { pictureIdOf, saveSignature, withoutFrames, type Scene, type SceneElement } from './drawingScene';
import { applyChanges, extraThinChanges, extraThinChosen, nextStepNumber, renumberSteps, stepIds } from './drawingSteps';
import { EXTRA_THIN_WIDTH } from './drawingScene';

installCanvasFilter();

type Api = Parameters<NonNullable<React.ComponentProps<typeof Excalidraw>['excalidrawAPI']>>[0];
type LibraryElement = SceneElement & { strokeWidth?: number; locked?: boolean };
type LibraryFile = { id: string; mimeType: string; dataURL: string; created: number; [field: string]: unknown };

export const STEPS_TOOL = 'zqSteps';

export type SceneCodec = {
  parse: (body: string) => Scene | 'unreadable';
  serialize: (base: Pick<Scene, 'version' | 'source'>, elements: readonly SceneElement[], appState: Record<string, unknown>, files: Readonly<Record<string, Record<string, unknown>>>) => string;
  withoutFrames: <T extends { type: string }>(elements: readonly T[]) => T[];
};

export type DrawingToolState = { tool: string; locked: boolean; zoom: number; phone: boolean; styled: boolean; styleOpen: boolean; extraThin: boolean };

export type DrawingCommands = {
  toggleStyle: () => void;
  resetView: () => void;
  setExtraThin: () => void;
  clear: () => void;
  steps: () => void;
  /** The height on screen of the single selected element, or null. */
  linkShapeHeight: () => number | null;
  /** Sends the library a key press, as its own toolbar would. */
  press: (key: string, modifiers?: { mod?: boolean; shift?: boolean }) => void;
};

export interface DrawingCanvasProps {
  body: string;
  codec: SceneCodec;
  readOnly: boolean;
  theme: 'light' | 'dark';
  /** The picker option's name, in the reader's language. */
  extraThinLabel: string;
  /** The right-click menu's name, in the reader's language. */
  menuLabel: string;
  onBodyChange: (body: string) => void;
  loadPicture: (reference: string) => Promise<string | null>;
  storePicture: (file: File) => Promise<string | null>;
  toFile: (dataUrl: string, name: string) => File;
  onOpenLink: (url: string) => void;
  onToolState?: (state: DrawingToolState) => void;
  onEscapeOwnedChange?: (owned: boolean) => void;
  flushRef: MutableRefObject<(() => void) | null>;
  commandsRef: MutableRefObject<DrawingCommands | null>;
}

const isMac = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);

/** The drawing editor over a readable body; the caller shows the unreadable state itself. */
export function DrawingCanvas(props: DrawingCanvasProps) {
  const { body, codec, readOnly, theme } = props;
  const latest = useRef(props);
  latest.current = props;
  // The body this instance opened with; later bodies come from its own saves.
  const opened = useMemo(() => codec.parse(body), []); // eslint-disable-line react-hooks/exhaustive-deps -- one library instance per opening
  const api = useRef<Api | null>(null);
  const host = useRef<HTMLDivElement>(null);
  const state = useRef({
    elements: [] as readonly LibraryElement[],
    appState: {} as Record<string, unknown>,
    files: {} as Record<string, LibraryFile>,
    references: new Map<string, string>(),
    storing: new Set<string>(),
    steps: null as Set<string> | null,
    lentLock: false,
    newWidth: 1,
    waitingFiles: [] as LibraryFile[],
  });
  // The library's right-click menu, mirrored while it is open (see DrawingMenu).
  const [menu, setMenu] = useState<{ point: { x: number; y: number }; entries: LibraryMenuEntry[] } | null>(null);
  const mirror = useRef({ list: null as Element | null, point: { x: 0, y: 0 }, closing: 0 });
  // The application's tooltip over the library's titled controls, for mouse pointers.
  const [tip, setTip] = useState<{ label: string; keys: string[]; top: number; left: number } | null>(null);
  // The link editor as the library placed it and as it was moved; see placeLink.
  const link = useRef({ element: null as HTMLElement | null, library: { top: 0, left: 0 }, placed: null as { top: number; left: number } | null, forwarded: new WeakSet<Event>() });
  const base = opened === 'unreadable' ? null : { version: opened.version, source: opened.source };

  const saver = useMemo<DrawingSaver | null>(() => {
    if (readOnly || base === null) return null;
    return createDrawingSaver({
      initialBody: body,
      serialize: () => {
        const { elements, appState, files, references } = state.current;
        // A stored picture this device could not read (not synced yet, say) is not in the library's
        // files, yet its image still is: its entry is kept as stored.
        const withReferences: Record<string, Record<string, unknown>> = { ...(opened === 'unreadable' ? {} : opened.files) };
        for (const [id, file] of Object.entries(files)) {
          const src = references.get(id);
          if (src) withReferences[id] = { ...file, src };
        }
        return codec.serialize(base, elements, appState, withReferences);
      },
      onBodyChange: (next) => latest.current.onBodyChange(next),
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- bound to this opening

  if (opened !== 'unreadable') for (const [id, file] of Object.entries(opened.files)) if (typeof file.src === 'string') state.current.references.set(id, file.src);

  // The stored pictures are read once per opening and handed to the library.
  useEffect(() => {
    if (opened === 'unreadable') return undefined;
    let live = true;
    void (async () => {
      const loaded: LibraryFile[] = [];
      for (const [id, file] of Object.entries(opened.files)) {
        const dataURL = typeof file.src === 'string' ? await latest.current.loadPicture(file.src).catch(() => null) : null;
        if (dataURL) loaded.push({ ...file, id, mimeType: dataURL.slice(5, dataURL.indexOf(';')), dataURL, created: file.created });
      }
      if (!live || loaded.length === 0) return;
      // The library may not have handed over its handle yet; it takes the pictures when it does.
      if (api.current) api.current.addFiles(loaded as never);
      else state.current.waitingFiles = loaded;
    })();
    return () => {
      live = false;
    };
  }, [opened]);

  // A picture with no reference yet (opened from a file, pasted) is stored, then saved again.
  const storeUnreferenced = (files: Record<string, LibraryFile>) => {
    const { references, storing } = state.current;
    for (const [id, file] of Object.entries(files)) {
      if (references.has(id) || storing.has(id) || typeof file.dataURL !== 'string') continue;
      storing.add(id);
      const picture = latest.current.toFile(file.dataURL, `drawing-${id}`);
      void latest.current
        .storePicture(picture)
        .then((reference) => {
          if (reference) {
            references.set(id, reference);
            saver?.pictureStored();
          }
        })
        .catch(() => undefined)
        .finally(() => storing.delete(id));
    }
  };

  const flush = () => {
    saver?.flush();
  };

  useEffect(() => {
    props.flushRef.current = flush;
    const onHidden = () => {
      if (document.visibilityState === 'hidden') flush();
    };
    window.addEventListener('pagehide', flush);
    document.addEventListener('visibilitychange', onHidden);
    const observer = new MutationObserver(() => {
      insertExtraThin();
      mirrorMenu();
      placeLink();
    });
    if (host.current) observer.observe(host.current, { childList: true, subtree: true });
    const onMenu = (event: MouseEvent) => {
      mirror.current.point = { x: event.clientX, y: event.clientY };
    };
    // A press on the mirrored menu must not reach the library's outside-press check, which would
    // take its menu, and the entry about to be pressed, away first.
    const onPress = (event: PointerEvent) => {
      if (mirror.current.list && event.target instanceof Element && event.target.closest('[role="menu"]') && !host.current?.contains(event.target)) event.stopPropagation();
    };
    const root = host.current;
    root?.addEventListener('contextmenu', onMenu, true);
    // The library's own titles would show the browser's tooltip too; each moves to a data attribute
    // the first time it is hovered.
    let hovered: Element | null = null;
    const onOver = (event: PointerEvent) => {
      const target = event.target instanceof Element ? event.target.closest('.excalidraw [title], .excalidraw [data-zq-title], .excalidraw button[aria-label], .excalidraw label[aria-label]') : null;
      if (event.pointerType !== 'mouse' || !target || target === hovered) return;
      hovered = target;
      const title = target.getAttribute('title');
      if (title !== null) {
        target.setAttribute('data-zq-title', title);
        target.removeAttribute('title');
      }
      const text = target.getAttribute('data-zq-title') ?? target.getAttribute('aria-label') ?? '';
      if (text.trim() === '') return;
      const box = target.getBoundingClientRect();
      setTip({ ...splitTitle(text, shortcutPlatform), top: box.bottom + 6, left: box.left + box.width / 2 });
    };
    const onOut = (event: PointerEvent) => {
      if (hovered && event.relatedTarget instanceof Node && hovered.contains(event.relatedTarget)) return;
      hovered = null;
      setTip(null);
    };
    const onDown = () => {
      hovered = null;
      setTip(null);
    };
    // The library hides its link editor once the pointer leaves where it put it; near the moved
    // editor, the pointer is reported to it as over that place.
    const onMove = (event: PointerEvent) => {
      const { element, library, placed, forwarded } = link.current;
      if (forwarded.has(event) || !element?.isConnected || !placed) return;
      const dx = placed.left - library.left;
      const dy = placed.top - library.top;
      if (dx === 0 && dy === 0) return;
      const box = element.getBoundingClientRect();
      if (!near({ top: box.top, left: box.left, width: box.width, height: box.height }, event.clientX, event.clientY, 15)) return;
      event.stopImmediatePropagation();
      const moved = new PointerEvent('pointermove', { clientX: event.clientX - dx, clientY: event.clientY - dy, pointerId: event.pointerId, pointerType: event.pointerType, bubbles: true });
      forwarded.add(moved);
      window.dispatchEvent(moved);
    };
    window.addEventListener('pointermove', onMove, true);
    root?.addEventListener('pointerover', onOver);
    root?.addEventListener('pointerout', onOut);
    root?.addEventListener('pointerdown', onDown, true);
    window.addEventListener('pointerdown', onPress, true);
    return () => {
      root?.removeEventListener('contextmenu', onMenu, true);
      window.removeEventListener('pointermove', onMove, true);
      root?.removeEventListener('pointerover', onOver);
      root?.removeEventListener('pointerout', onOut);
      root?.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('pagehide', flush);
      document.removeEventListener('visibilitychange', onHidden);
      observer.disconnect();
      flush();
      props.flushRef.current = null;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- bound to this opening

  // The link editor is kept inside the canvas, below the shape rather than over the top edge, and
  // clear of the left panel. The library sets its place again on each render; a place other than
  // the one set here is the library's new one.
  function placeLink() {
    const root = host.current;
    const editor = root?.querySelector<HTMLElement>('.excalidraw-hyperlinkContainer') ?? null;
    const record = link.current;
    if (!root || !editor) {
      record.element = null;
      record.placed = null;
      return;
    }
    const top = parseFloat(editor.style.top);
    const left = parseFloat(editor.style.left);
    if (!Number.isFinite(top) || !Number.isFinite(left)) return;
    if (record.element !== editor || !record.placed || top !== record.placed.top || left !== record.placed.left) record.library = { top, left };
    record.element = editor;
    const container = root.querySelector<HTMLElement>('.excalidraw') ?? root;
    const frame = container.getBoundingClientRect();
    const panelBox = root.querySelector('.App-menu__left')?.getBoundingClientRect();
    const panel = panelBox && panelBox.width > 0 ? { top: panelBox.top - frame.top, left: panelBox.left - frame.left, width: panelBox.width, height: panelBox.height } : null;
    const next = placeLinkPopup({ ...record.library, width: editor.offsetWidth, height: editor.offsetHeight }, { width: frame.width, height: frame.height }, commands.linkShapeHeight() ?? 0, panel);
    record.placed = next;
    if (next.top !== top) editor.style.top = `${next.top}px`;
    if (next.left !== left) editor.style.left = `${next.left}px`;
  }

  function mirrorMenu() {
    const list = host.current?.querySelector('.context-menu') ?? null;
    if (list === mirror.current.list) return;
    mirror.current.list = list;
    setMenu(list ? { point: mirror.current.point, entries: readLibraryMenu(list) } : null);
  }
  // The application's menu closes before it runs a choice; the library's menu is closed only when
  // no choice follows at once.
  const closeMenu = () => {
    window.clearTimeout(mirror.current.closing);
    mirror.current.closing = window.setTimeout(() => {
      setMenu(null);
      if (mirror.current.list) api.current?.updateScene({ appState: { contextMenu: null } as never, captureUpdate: CaptureUpdateAction.NEVER });
    }, 0);
  };
  const pickMenu = (index: number) => {
    window.clearTimeout(mirror.current.closing);
    const entry = Array.from(mirror.current.list?.children ?? []).filter((child) => child.tagName === 'LI')[index];
    if (entry instanceof HTMLElement) entry.click();
    setMenu(null);
  };

  const update = (elements: readonly LibraryElement[], undoable: boolean) =>
    api.current?.updateScene({ elements: elements as never, captureUpdate: undoable ? CaptureUpdateAction.IMMEDIATELY : CaptureUpdateAction.NEVER });

  const setExtraThin = () => {
    const current = api.current;
    if (!current || readOnly) return;
    const elements = current.getSceneElementsIncludingDeleted() as unknown as LibraryElement[];
    const selected = new Set(Object.keys(current.getAppState().selectedElementIds));
    const changes = extraThinChanges(elements, selected);
    current.updateScene({ appState: { currentItemStrokeWidth: EXTRA_THIN_WIDTH } as never, captureUpdate: CaptureUpdateAction.NEVER });
    if (changes.length > 0) update(applyChanges(elements, changes), true);
    insertExtraThin();
  };

  // "Extra thin" sits in the library's stroke-width picker, before its thinnest option; the picker
  // is rebuilt whenever the panel is, so it is put back each time.
  const insertExtraThin = () => {
    const root = host.current;
    const thin = root?.querySelector<HTMLInputElement>('input[data-testid="strokeWidth-thin"]');
    const label = thin?.closest('label');
    if (!root || !label?.parentElement) return;
    let mine = label.parentElement.querySelector<HTMLLabelElement>('label[data-zq-extra-thin]');
    if (!mine) {
      mine = document.createElement('label');
      mine.setAttribute('data-zq-extra-thin', '');
      mine.className = label.className;
      mine.title = latest.current.extraThinLabel;
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = thin!.name;
      input.setAttribute('aria-label', latest.current.extraThinLabel);
      input.addEventListener('change', () => setExtraThin());
      mine.append(input, lineIcon());
      label.parentElement.insertBefore(mine, label);
    }
    const current = api.current;
    if (!current) return;
    const chosen = extraThinChosen(state.current.elements, new Set(Object.keys(current.getAppState().selectedElementIds)), state.current.newWidth);
    mine.classList.toggle('active', chosen);
    const input = mine.querySelector('input');
    if (input) input.checked = chosen;
    if (chosen) for (const other of label.parentElement.querySelectorAll('label:not([data-zq-extra-thin])')) other.classList.remove('active');
  };

  const placeStep = (x: number, y: number) => {
    const current = api.current;
    if (!current) return;
    const app = current.getAppState();
    const elements = current.getSceneElementsIncludingDeleted() as unknown as LibraryElement[];
    const number = nextStepNumber(elements);
    const diameter = Math.round(app.currentItemFontSize * 2.6);
    const [...made] = convertToExcalidrawElements([
      {
        type: 'ellipse',
        x: x - diameter / 2,
        y: y - diameter / 2,
        width: diameter,
        height: diameter,
        strokeColor: app.currentItemStrokeColor,
        backgroundColor: app.currentItemBackgroundColor,
        fillStyle: app.currentItemFillStyle,
        strokeWidth: app.currentItemStrokeWidth,
        strokeStyle: app.currentItemStrokeStyle,
        roughness: app.currentItemRoughness,
        opacity: app.currentItemOpacity,
        customData: { zqStep: number },
        label: { text: String(number), fontSize: app.currentItemFontSize, fontFamily: app.currentItemFontFamily, strokeColor: app.currentItemStrokeColor },
      },
    ] as never);
    update([...elements, ...(made as unknown as LibraryElement[])], true);
  };

  const commands: DrawingCommands = {
    // Phones (the library's narrow layout) open its shape menu instead of showing the side panel.
    toggleStyle: () => {
      if (!phoneLayout()) {
        host.current?.classList.toggle('zq-drawing-style-open');
        return;
      }
      const open = api.current?.getAppState().openMenu === 'shape';
      api.current?.updateScene({ appState: { openMenu: open ? null : 'shape' } as never, captureUpdate: CaptureUpdateAction.NEVER });
    },
    resetView: () => api.current?.updateScene({ appState: { scrollX: 0, scrollY: 0, zoom: { value: 1 } } as never, captureUpdate: CaptureUpdateAction.NEVER }),
    setExtraThin,
    clear: () => {
      const current = api.current;
      if (!current) return;
      const elements = current.getSceneElementsIncludingDeleted() as unknown as LibraryElement[];
      update(elements.map((element) => (element.isDeleted ? element : { ...element, isDeleted: true, version: (element.version ?? 0) + 1 })), true);
    },
    steps: () => {
      const current = api.current;
      if (!current || readOnly) return;
      state.current.lentLock = !current.getAppState().activeTool.locked;
      current.setActiveTool({ type: 'custom', customType: STEPS_TOOL, locked: true });
    },
    linkShapeHeight: () => {
      const current = api.current;
      if (!current) return null;
      const app = current.getAppState();
      const ids = Object.keys(app.selectedElementIds);
      if (ids.length !== 1) return null;
      const element = current.getSceneElements().find((candidate) => candidate.id === ids[0]);
      return element ? element.height * app.zoom.value : null;
    },
    press: (key, modifiers) => press(key, modifiers),
  };
  props.commandsRef.current = commands;

  function phoneLayout(): boolean {
    return host.current?.querySelector('.excalidraw--mobile') != null;
  }

  function press(key: string, modifiers: { mod?: boolean; shift?: boolean } = {}) {
    const target = host.current?.querySelector('.excalidraw') ?? host.current;
    if (!target) return;
    const mod = modifiers.mod === true;
    target.dispatchEvent(
      new KeyboardEvent('keydown', { key, code: /^[a-z]$/.test(key) ? `Key${key.toUpperCase()}` : /^\d$/.test(key) ? `Digit${key}` : key, bubbles: true, cancelable: true, ctrlKey: mod && !isMac, metaKey: mod && isMac, shiftKey: modifiers.shift === true }),
    );
  }

  const onChange = (elements: readonly LibraryElement[], appState: Record<string, unknown> & { activeTool: { type: string; customType: string | null; locked: boolean } }, files: Record<string, LibraryFile>) => {
    dropLeftOutFaces();
    if (elements.some((element) => element.type === 'iframe')) {
      update(codec.withoutFrames(elements), false);
      return;
    }
    const current = state.current;
    current.elements = elements;
    current.appState = appState;
    current.files = files;
    current.newWidth = typeof appState.currentItemStrokeWidth === 'number' ? appState.currentItemStrokeWidth : 1;
    if (!readOnly) {
      // The lock lent to the steps tool ends when another tool is picked; plain selection picks steps again.
      const tool = appState.activeTool;
      if (current.lentLock && !(tool.type === 'custom' && tool.customType === STEPS_TOOL)) {
        current.lentLock = false;
        if (tool.type === 'selection' && !tool.locked) commands.steps();
        else api.current?.setActiveTool({ type: tool.type as never, locked: false });
      }
      const seen = current.steps;
      current.steps = stepIds(elements);
      if (seen !== null) {
        const changes = renumberSteps(elements, seen);
        if (changes.length > 0) {
          update(applyChanges(elements, changes), false);
          return;
        }
      }
      storeUnreferenced(files);
      saver?.report(saveSignature(elements, appState));
    }
    report({
      tool: appState.activeTool.type === 'custom' ? String(appState.activeTool.customType) : appState.activeTool.type,
      locked: appState.activeTool.locked,
      zoom: (appState.zoom as { value: number }).value,
      phone: phoneLayout(),
      styled: Object.keys(appState.selectedElementIds as object).length > 0 || appState.activeTool.type !== 'selection',
      styleOpen: phoneLayout() ? appState.openMenu === 'shape' : host.current?.classList.contains('zq-drawing-style-open') === true,
      extraThin: extraThinChosen(elements, new Set(Object.keys(appState.selectedElementIds as object)), current.newWidth),
    });
    insertExtraThin();
    placeLink();
    const owned = appState.editingTextElement != null || appState.openMenu != null || appState.openPopup != null || appState.openDialog != null || appState.contextMenu != null;
    if (owned !== reported.current.escape) {
      reported.current.escape = owned;
      latest.current.onEscapeOwnedChange?.(owned);
    }
  };

  // The library reports on every render; the host hears only real changes, or its own re-render
  // would make the library report again.
  const reported = useRef({ tool: '', escape: false });
  function report(next: DrawingToolState) {
    const text = JSON.stringify(next);
    if (text === reported.current.tool) return;
    reported.current.tool = text;
    latest.current.onToolState?.(next);
  }

  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const library = useMemo(
    () =>
      opened === 'unreadable' ? null : (
      <Excalidraw
        excalidrawAPI={(made) => {
          api.current = made;
          if (state.current.waitingFiles.length > 0) made.addFiles(state.current.waitingFiles as never);
          state.current.waitingFiles = [];
          made.onPointerDown((tool, pointer) => {
            if (tool.type === 'custom' && tool.customType === STEPS_TOOL && !readOnly) placeStep(pointer.origin.x, pointer.origin.y);
          });
        }}
        initialData={{ elements: withoutFrames(opened.elements) as never, appState: { ...opened.appState, viewBackgroundColor: 'transparent' } as never, scrollToContent: true }}
        onChange={((...args: Parameters<typeof onChange>) => onChangeRef.current(...args)) as never}
        theme={theme}
        viewModeEnabled={readOnly}
        aiEnabled={false}
        validateEmbeddable={() => false}
        generateIdForFile={async (file) => {
          const reference = await latest.current.storePicture(file);
          const id = reference === null ? null : pictureIdOf(reference);
          if (reference === null || id === null) throw new Error('The picture could not be stored.');
          state.current.references.set(id, reference);
          saver?.pictureStored();
          return id;
        }}
        onLinkOpen={(element, event) => {
          event.preventDefault();
          if (element.link) latest.current.onOpenLink(element.link);
        }}
        UIOptions={{
          tools: { image: !readOnly },
          canvasActions: { changeViewBackgroundColor: false, clearCanvas: false, export: false, loadScene: true, saveToActiveFile: false, toggleTheme: null, saveAsImage: false },
        }}
      />
      ),
    // One library instance per opening: only the theme and read-only switch reach it afterwards.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [theme, readOnly],
  );
  if (opened === 'unreadable') return null;
  return (
    <div ref={host} className="zq-drawing-canvas" data-drawing-canvas="">
      {library}
      {tip &&
        createPortal(
          <div role="tooltip" className="zq-tooltip zq-drawing-tip" data-drawing-tip="" style={{ position: 'fixed', top: tip.top, left: tip.left }}>
            <span>{tip.label}</span>
            {tip.keys.map((key) => (
              <kbd key={key}>{key}</kbd>
            ))}
          </div>,
          document.body,
        )}
      {menu && <DrawingMenu point={menu.point} entries={menu.entries} label={props.menuLabel} onPick={pickMenu} onClose={closeMenu} />}
    </div>
  );
}

function lineIcon(): SVGSVGElement {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 20 20');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', 'M4 10h12');
  path.setAttribute('stroke', 'currentColor');
  path.setAttribute('stroke-width', '0.75');
  svg.append(path);
  return svg;
}

export default DrawingCanvas;
