// The canvas editor on the xyflow library: mind maps laid out from their tree, boards of cards and
// wires placed freely. The document lives here with its undo history; every change goes through
// `change`, and writes leave 500 ms after the last change or at once when the editor is flushed.
import '@xyflow/react/dist/style.css';
import './canvas.css';
import {
  Background, BackgroundVariant, BaseEdge, ConnectionMode, Controls, EdgeLabelRenderer, Handle, MarkerType, MiniMap, NodeResizer, Position,
  ReactFlow, ReactFlowProvider, SelectionMode, ViewportPortal, getBezierPath, getSmoothStepPath, getStraightPath, useEdgesState, useNodesState, useReactFlow,
  type Connection, type Edge, type EdgeProps, type Node, type NodeProps, type OnConnectEnd,
} from '@xyflow/react';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent as ReactKeyboardEvent, type MutableRefObject, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { noteLinkSegments } from '../syntax/noteLinks';
import {
  MAX_CARDS, MAX_CHECK_ITEMS, MAX_WIRES, PALETTE, normalizeEnteredLink, readHex, serializeCanvas,
  type BoardDoc, type Card, type CardType, type CanvasDoc, type Curve, type HandleSide, type MindDoc, type Wire,
} from './canvasDoc';
import { alignmentGuides, canvasClipboard, deleteSelection, duplicateCards, mindToBoard, reconnectWire, type Box } from './boardOps';
import { CanvasExportPanel } from './CanvasExportPanel';
import { CanvasHotkeys } from './CanvasHotkeys';
import { loadCanvasPicture, storeCanvasPicture } from './canvasPictures';
import { accentInk, exportScheme } from './canvasExport';
import {
  addMindChild, addMindSibling, deleteMindNode, findMindNode, layoutMindMap, moveMindNode, setBranchColor, setMindLabel, setMindLink, toggleMindCollapse,
  type LaidNode,
} from './mindMap';

const HISTORY = 50;
const SAVE_DELAY_MS = 500;

export interface CanvasFlowProps {
  noteId: string;
  title: string;
  body: string;
  readOnly: boolean;
  pinProtected: boolean;
  onBodyChange(noteId: string, body: string): void;
  lookupNote(title: string): { title: string; excerpt: string; locked: boolean } | null;
  onOpenLink(link: string): void;
  /** Filled with the editor's flush, so the host can write a pending change before it goes. */
  flushRef: MutableRefObject<(() => void) | null>;
}

/** What cards and mind nodes need from the editor. */
interface Editing {
  readOnly: boolean;
  editingId: string | null;
  startEdit(id: string): void;
  stopEdit(): void;
  updateCard(id: string, change: (card: Card) => Card | null): void;
  resizeCard(id: string, box: { x: number; y: number; width: number; height: number }): void;
  renameMind(id: string, label: string, thenAddChild: boolean): void;
  toggleCollapse(id: string): void;
  addMindChild(parentId: string, side?: 'left' | 'right'): void;
  lookupNote: CanvasFlowProps['lookupNote'];
  openLink(link: string): void;
}
const EditingContext = createContext<Editing | null>(null);
const useEditing = (): Editing => useContext(EditingContext)!;

const NEW_SIZE: Record<CardType, [number, number]> = {
  richNote: [230, 130], sticky: [190, 140], checklist: [220, 180], embed: [220, 130], bookmark: [220, 100],
  media: [240, 180], swatch: [140, 132], pill: [140, 48], decision: [180, 96], groupBox: [320, 240],
};
const MIN_SIZE: Record<CardType, [number, number]> = {
  richNote: [140, 64], sticky: [140, 100], checklist: [190, 120], embed: [190, 90], bookmark: [180, 80],
  media: [140, 100], swatch: [112, 108], pill: [110, 40], decision: [130, 72], groupBox: [180, 120],
};
const CARD_TYPES_IN_MENU: CardType[] = ['richNote', 'sticky', 'checklist', 'embed', 'bookmark', 'pill', 'decision', 'groupBox', 'swatch'];
const WIRE_CURVE: Partial<Record<CanvasDoc['kind'], Curve>> = { flowchart: 'step', orgchart: 'step', familytree: 'step', storyboard: 'straight', timeline: 'straight' };
const OPPOSITE: Record<HandleSide, HandleSide> = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };

function newCardData(type: CardType, t: (key: string) => string): Card['data'] {
  switch (type) {
    case 'richNote': return { title: t('card.noteTitle'), body: '' };
    case 'sticky': return { text: '', tone: 'yellow' };
    case 'checklist': return { title: t('card.checklistTitle'), items: [{ id: itemId(), text: '', done: false }] };
    case 'embed': return { noteTitle: '' };
    case 'bookmark': return { title: '', url: '' };
    case 'media': return {};
    case 'swatch': return { hex: '#C85A3F', label: t('card.colorName') };
    case 'pill': return { label: t('card.pill'), accent: 'blue' };
    case 'decision': return { label: t('card.decision'), accent: 'yellow' };
    case 'groupBox': return { label: t('card.groupBox') };
  }
}

function itemId(): string {
  const random = Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `c_${Date.now().toString(36)}_${random}`;
}

function newCardId(doc: BoardDoc): string {
  const used = new Set(doc.nodes.map((card) => card.id));
  let count = doc.nodes.length + 1;
  while (used.has(`n_${count}`)) count += 1;
  return `n_${count}`;
}

function newWireId(doc: BoardDoc): string {
  const used = new Set(doc.edges.map((wire) => wire.id));
  let count = doc.edges.length + 1;
  while (used.has(`e_${count}`)) count += 1;
  return `e_${count}`;
}

// Texts show their note links as links that open the note.
function LinkedText({ text }: { text: string }) {
  const editing = useEditing();
  return (
    <>
      {noteLinkSegments(text).map((part, index) =>
        part.kind === 'text' ? <span key={index}>{part.text}</span> : (
          <a key={index} href="#" className="zq-canvas-notelink nodrag" onClick={(event) => { event.preventDefault(); editing.openLink(`[[${part.target}]]`); }}>
            {part.label ?? part.target}
          </a>
        ))}
    </>
  );
}

// Hex accents have no palette rule in the style sheet; they set the ink directly.
const hexInk = (accent: string | null | undefined): CSSProperties | undefined =>
  accent?.startsWith('#') ? ({ '--zq-canvas-ink': accent } as CSSProperties) : undefined;

type CardNodeData = { card: Card };
type MindNodeData = { laid: LaidNode };

function Field({ value, onCommit, multiline, label, autoFocus, invalid }: { value: string; onCommit(value: string): void; multiline?: boolean; label: string; autoFocus?: boolean; invalid?: boolean }) {
  const [draft, setDraft] = useState(value);
  const editing = useEditing();
  const props = {
    className: 'nodrag nowheel zq-canvas-field',
    'aria-label': label,
    'aria-invalid': invalid || undefined,
    value: draft,
    autoFocus,
    onChange: (event: { target: { value: string } }) => setDraft(event.target.value),
    onBlur: () => onCommit(draft),
    onKeyDown: (event: ReactKeyboardEvent) => {
      event.stopPropagation();
      if (event.key === 'Escape' || (event.key === 'Enter' && !multiline)) {
        onCommit(draft);
        // Enter in a title goes on to the card's next field (a note card's body); the last one ends the edit.
        const fields = [...(event.currentTarget.closest('.zq-canvas-card')?.querySelectorAll<HTMLElement>('.zq-canvas-field') ?? [])];
        const next = event.key === 'Enter' ? fields[fields.indexOf(event.currentTarget as HTMLElement) + 1] : undefined;
        if (next) {
          event.preventDefault();
          next.focus();
        } else editing.stopEdit();
      }
    },
  };
  return multiline ? <textarea {...props} rows={3} /> : <input {...props} />;
}

// A media card: its picture from the image store, and a picture chosen or dropped when editable.
function MediaCard({ src, alt, readOnly, onPicked }: { src?: string; alt?: string; readOnly: boolean; onPicked(src: string, alt: string): void }) {
  const { t } = useTranslation('canvas');
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    let made: string | null = null;
    if (src) {
      void loadCanvasPicture(src).then((loaded) => {
        if (gone) {
          if (loaded) URL.revokeObjectURL(loaded);
          return;
        }
        made = loaded;
        setUrl(loaded);
      }, () => undefined);
    }
    return () => {
      gone = true;
      if (made) URL.revokeObjectURL(made);
      setUrl(null);
    };
  }, [src]);
  // A picture that cannot be stored leaves the card as it was.
  const take = async (file: File | undefined) => {
    if (!file || readOnly) return;
    const ref = await storeCanvasPicture(file);
    if (ref) onPicked(ref, file.name);
  };
  return (
    <div className="zq-canvas-media" onDragOver={(event) => !readOnly && event.preventDefault()}
      onDrop={(event) => {
        if (readOnly) return;
        event.preventDefault();
        event.stopPropagation();
        void take(event.dataTransfer.files[0]);
      }}>
      {url ? <img src={url} alt={alt ?? ''} draggable={false} /> : <p className="zq-canvas-muted">{alt || t('card.image')}</p>}
      {!readOnly && (
        <label className="nodrag zq-canvas-media-pick">
          {t('card.pickImage')}
          <input type="file" accept="image/*" hidden onChange={(event) => { void take(event.target.files?.[0]); event.target.value = ''; }} />
        </label>
      )}
    </div>
  );
}

function CardNode({ id, data, selected }: NodeProps<Node<CardNodeData>>) {
  const { t } = useTranslation('canvas');
  const editing = useEditing();
  const card = data.card;
  const d = card.data;
  const isEditing = editing.editingId === id && !editing.readOnly;
  const set = (change: Partial<Card['data']>) => editing.updateCard(id, (current) => ({ ...current, data: { ...current.data, ...change } }));
  const [min, minH] = MIN_SIZE[card.type];
  const accent = d.accent ?? (card.type === 'sticky' ? d.tone : undefined);
  let content: ReactElement;
  switch (card.type) {
    case 'sticky':
      content = isEditing ? <Field label={t('card.sticky')} value={d.text ?? ''} multiline autoFocus onCommit={(text) => set({ text })} /> : <p><LinkedText text={d.text ?? ''} /></p>;
      break;
    case 'checklist':
      content = (
        <>
          {isEditing ? <Field label={t('card.checklist')} value={d.title ?? ''} autoFocus onCommit={(title) => set({ title })} /> : <strong><LinkedText text={d.title ?? ''} /></strong>}
          <ul>
            {(d.items ?? []).map((item) => (
              <li key={item.id}>
                <input type="checkbox" className="nodrag" aria-label={item.text} checked={item.done} disabled={editing.readOnly}
                  onChange={() => set({ items: (d.items ?? []).map((entry) => (entry.id === item.id ? { ...entry, done: !entry.done } : entry)) })} />
                <span><LinkedText text={item.text} /></span>
                {isEditing && <button type="button" className="nodrag" aria-label={t('tools.delete')} onClick={() => set({ items: (d.items ?? []).filter((entry) => entry.id !== item.id) })}>×</button>}
              </li>
            ))}
          </ul>
          {isEditing && (d.items ?? []).length < MAX_CHECK_ITEMS && (
            <input className="nodrag zq-canvas-field" aria-label={t('card.checklist')} onKeyDown={(event) => {
              event.stopPropagation();
              const text = event.currentTarget.value.trim();
              if (event.key === 'Enter' && text !== '') {
                set({ items: [...(d.items ?? []), { id: itemId(), text, done: false }] });
                event.currentTarget.value = '';
              }
            }} />
          )}
        </>
      );
      break;
    case 'embed': {
      const found = d.noteTitle ? editing.lookupNote(d.noteTitle) : null;
      content = isEditing ? (
        <Field label={t('card.embed')} value={d.noteTitle ?? ''} autoFocus onCommit={(value) => set({ noteTitle: value.trim().replace(/^\[\[/, '').replace(/\]\]$/, '').trim() })} />
      ) : (
        <>
          <a href="#" className="nodrag zq-canvas-notelink" onClick={(event) => { event.preventDefault(); if (d.noteTitle) editing.openLink(`[[${d.noteTitle}]]`); }}>{found?.title ?? d.noteTitle}</a>
          <p className="zq-canvas-muted">{found ? (found.locked ? t('card.lockedNote') : found.excerpt) : t('card.notFound')}</p>
        </>
      );
      break;
    }
    case 'bookmark': {
      content = isEditing ? (
        <>
          <Field label={t('card.bookmark')} value={d.title ?? ''} autoFocus onCommit={(title) => set({ title })} />
          <Field label="https://example.com · [[Note]]" value={d.url ?? ''} onCommit={(typed) => {
            if (typed.trim() === '') return set({ url: '' });
            const url = normalizeEnteredLink(typed);
            if (url) set({ url });
          }} />
        </>
      ) : (
        <>
          <strong>{d.title || t('card.bookmarkFallback')}</strong>
          {d.url && <a href="#" className="nodrag zq-canvas-notelink" onClick={(event) => { event.preventDefault(); editing.openLink(d.url!); }}>{d.url}</a>}
        </>
      );
      break;
    }
    case 'swatch':
      content = (
        <>
          <div className="zq-canvas-swatch" style={{ background: d.hex ?? '#C85A3F' }} />
          {isEditing ? (
            <>
              <input type="color" className="nodrag" aria-label={t('card.swatch')} value={(d.hex ?? '#C85A3F').toLowerCase()} onChange={(event) => set({ hex: readHex(event.target.value) ?? d.hex })} />
              <Field label={t('card.colorName')} value={d.label ?? ''} autoFocus onCommit={(label) => set({ label })} />
              <Field label="#RRGGBB" value={d.hex ?? ''} onCommit={(typed) => { const hex = readHex(typed, true); if (hex) set({ hex }); }} />
            </>
          ) : (
            <><strong>{d.label || t('card.colorFallback')}</strong><span className="zq-canvas-muted">{d.hex}</span></>
          )}
        </>
      );
      break;
    case 'media':
      content = <MediaCard src={d.src} alt={d.alt} readOnly={editing.readOnly} onPicked={(src, alt) => set({ src, alt })} />;
      break;
    case 'pill':
    case 'decision':
    case 'groupBox':
      content = isEditing ? <Field label={t(`card.${card.type}`)} value={d.label ?? ''} autoFocus onCommit={(label) => set({ label })} /> : <strong><LinkedText text={d.label ?? ''} /></strong>;
      break;
    default:
      content = isEditing ? (
        <>
          <Field label={t('card.richNote')} value={d.title ?? ''} autoFocus onCommit={(title) => set({ title })} />
          <Field label={t('card.richNote')} value={d.body ?? ''} multiline onCommit={(body) => set({ body })} />
        </>
      ) : (
        <><strong><LinkedText text={d.title ?? ''} /></strong><p><LinkedText text={d.body ?? ''} /></p></>
      );
  }
  return (
    <div className={`zq-canvas-card zq-canvas-${card.type}`} data-card-type={card.type} data-accent={accent} data-locked={card.locked ? '' : undefined} style={hexInk(accent)}
      onDoubleClick={() => !editing.readOnly && editing.startEdit(id)}>
      {!editing.readOnly && !card.locked && (
        <NodeResizer isVisible={selected} minWidth={min} minHeight={minH}
          onResizeEnd={(_event, params) => editing.resizeCard(id, { x: params.x, y: params.y, width: params.width, height: params.height })} />
      )}
      {(['top', 'right', 'bottom', 'left'] as const).map((side) => (
        <Handle key={side} id={side} type="source" position={side as Position} isConnectable={!editing.readOnly} />
      ))}
      {content}
    </div>
  );
}

function MindNodeView({ id, data, selected }: NodeProps<Node<MindNodeData>>) {
  const { t } = useTranslation('canvas');
  const editing = useEditing();
  const { laid } = data;
  const root = laid.parentId === null;
  const isEditing = editing.editingId === id && !editing.readOnly;
  const [draft, setDraft] = useState(laid.node.label);
  useEffect(() => setDraft(laid.node.label), [laid.node.label, isEditing]);
  return (
    <div className={root ? 'zq-canvas-mind zq-canvas-mind-root' : 'zq-canvas-mind'} data-accent={laid.color ?? undefined} style={{ width: laid.width, height: laid.height, ...hexInk(laid.color) }}
      onDoubleClick={() => !editing.readOnly && editing.startEdit(id)}>
      <Handle type="target" position={laid.side === 'left' ? Position.Right : Position.Left} isConnectable={false} />
      <Handle type="source" position={laid.side === 'left' ? Position.Left : Position.Right} isConnectable={false} />
      {root && <Handle id="left" type="source" position={Position.Left} isConnectable={false} />}
      {isEditing ? (
        <textarea className="nodrag zq-canvas-field" aria-label={t('mind.editNode')} autoFocus value={draft} rows={2}
          onChange={(event) => setDraft(event.target.value)}
          onBlur={() => editing.renameMind(id, draft, false)}
          onKeyDown={(event) => {
            event.stopPropagation();
            if (event.key === 'Enter' && !event.shiftKey) {
              event.preventDefault();
              editing.renameMind(id, draft, false);
            } else if (event.key === 'Escape') editing.renameMind(id, draft, false);
            else if (event.key === 'Tab') {
              event.preventDefault();
              editing.renameMind(id, draft, true);
            }
          }} />
      ) : (
        <span>{laid.node.label || t('mind.idea')}</span>
      )}
      {laid.node.link && (
        <button type="button" className="nodrag zq-canvas-mind-link" aria-label={t('mind.openLink')} title={t('mind.openLink')} onClick={() => editing.openLink(laid.node.link!)}>↗</button>
      )}
      {!root && laid.node.children.length > 0 && (
        <button type="button" className="nodrag zq-canvas-mind-fold" aria-label={laid.hidden > 0 ? t('mind.hidden', { count: laid.hidden }) : t('mind.collapse')}
          onClick={() => editing.toggleCollapse(id)}>
          {laid.hidden > 0 ? `+${laid.hidden}` : '−'}
        </button>
      )}
      {selected && !editing.readOnly && !isEditing && (root ? (['left', 'right'] as const) : [laid.side ?? 'right']).map((side) => (
        <button key={side} type="button" className={`nodrag zq-canvas-mind-add zq-canvas-mind-add-${side}`} data-mind-add={side}
          aria-label={t('mind.addChild')} title={t('mind.addChild')} onClick={() => editing.addMindChild(id, root ? side : undefined)}>+</button>
      ))}
    </div>
  );
}

function SmartEdge(props: EdgeProps<Edge<Wire['data'] & Record<string, unknown>>>) {
  const { sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition, data, markerEnd, selected } = props;
  const curve = data?.curve ?? 'bezier';
  const params = { sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition };
  const [path, labelX, labelY] = curve === 'step' ? getSmoothStepPath({ ...params, borderRadius: 0 }) : curve === 'straight' ? getStraightPath(params) : getBezierPath(params);
  return (
    <>
      <BaseEdge id={props.id} path={path} markerEnd={markerEnd}
        className={[data?.dashed ? 'zq-canvas-dashed' : '', data?.animated ? 'zq-canvas-animated' : '', selected ? 'zq-canvas-wire-selected' : ''].join(' ')}
        style={{ stroke: accentInk(data?.accent, exportScheme(document.documentElement.classList.contains('dark'))) ?? undefined, strokeWidth: 2 }} />
      {data?.label && (
        <EdgeLabelRenderer>
          <div className="zq-canvas-wire-label" style={{ transform: `translate(-50%, -50%) translate(${labelX}px, ${labelY}px)` }}>{data.label}</div>
        </EdgeLabelRenderer>
      )}
    </>
  );
}

const NODE_TYPES = { card: CardNode, mind: MindNodeView };
const EDGE_TYPES = { smart: SmartEdge };

function boardNodes(doc: BoardDoc, selected: ReadonlySet<string>): Node<CardNodeData>[] {
  return doc.nodes.map((card) => {
    const node: Node<CardNodeData> = {
      id: card.id, type: 'card', position: card.position, data: { card }, selected: selected.has(card.id),
      width: card.width ?? NEW_SIZE[card.type][0], height: card.height ?? NEW_SIZE[card.type][1], draggable: !card.locked,
      zIndex: card.type === 'groupBox' ? -1 : undefined,
    };
    if (card.parentId) node.parentId = card.parentId;
    if (card.extent === 'parent') node.extent = 'parent';
    return node;
  });
}

function boardEdges(doc: BoardDoc, selected: ReadonlySet<string>): Edge[] {
  return doc.edges.map((wire) => ({
    id: wire.id, source: wire.source, target: wire.target, sourceHandle: wire.sourceHandle, targetHandle: wire.targetHandle, type: 'smart',
    data: { ...(wire.data ?? {}) }, selected: selected.has(wire.id), animated: wire.data?.animated === true,
    markerEnd: wire.data?.arrow === false ? undefined : { type: MarkerType.ArrowClosed },
  }));
}

function mindFlow(doc: MindDoc, selected: ReadonlySet<string>): { nodes: Node<MindNodeData>[]; edges: Edge[]; laid: LaidNode[] } {
  const layout = layoutMindMap(doc);
  return {
    laid: layout.nodes,
    nodes: layout.nodes.map((laid) => ({
      id: laid.node.id, type: 'mind', position: { x: laid.x, y: laid.y }, data: { laid }, width: laid.width, height: laid.height,
      selected: selected.has(laid.node.id), draggable: laid.parentId !== null,
    })),
    edges: layout.wires.map((wire) => ({
      id: wire.id, source: wire.source, target: wire.target, type: 'smart', data: { curve: 'bezier' as const, accent: wire.color ?? undefined },
      sourceHandle: wire.source === doc.mindTree.id && wire.side === 'left' ? 'left' : null, selectable: false,
    })),
  };
}

function Editor(props: CanvasFlowProps & { initial: CanvasDoc }) {
  const { t } = useTranslation('canvas');
  const flow = useReactFlow();
  const wrapper = useRef<HTMLDivElement | null>(null);
  const [doc, setDoc] = useState<CanvasDoc>(props.initial);
  const docRef = useRef(doc);
  docRef.current = doc;
  const past = useRef<CanvasDoc[]>([]);
  const future = useRef<CanvasDoc[]>([]);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [editingId, setEditingId] = useState<string | null>(null);
  const [minimap, setMinimap] = useState(true);
  const [panMode, setPanMode] = useState(true);
  const [exporting, setExporting] = useState(false);
  const [showKeys, setShowKeys] = useState(false);
  const [guides, setGuides] = useState<{ x: number[]; y: number[] }>({ x: [], y: [] });
  const [menu, setMenu] = useState<{ x: number; y: number; flow: { x: number; y: number } } | null>(null);
  const [confirmConvert, setConfirmConvert] = useState(false);
  const [linkDraft, setLinkDraft] = useState<string | null>(null);
  const readOnly = props.readOnly;

  // Writing: one pending body at a time, flushed on demand.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pending = useRef(false);
  const latest = useRef(props);
  latest.current = props;
  const flush = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (!pending.current) return;
    pending.current = false;
    latest.current.onBodyChange(latest.current.noteId, serializeCanvas(docRef.current));
  }, []);
  props.flushRef.current = flush;
  useEffect(() => {
    const hidden = () => document.visibilityState === 'hidden' && flush();
    document.addEventListener('visibilitychange', hidden);
    return () => {
      document.removeEventListener('visibilitychange', hidden);
      flush();
    };
  }, [flush]);
  // Content copied from a protected canvas leaves the clipboard when that canvas closes or turns read-only.
  useEffect(() => {
    if (props.pinProtected && readOnly) canvasClipboard.dropProtected();
    return () => {
      if (props.pinProtected) canvasClipboard.dropProtected();
    };
  }, [props.pinProtected, readOnly]);

  const change = useCallback((next: CanvasDoc | null) => {
    if (!next || readOnly) return;
    past.current = [...past.current.slice(-(HISTORY - 1)), docRef.current];
    future.current = [];
    docRef.current = next;
    setDoc(next);
    pending.current = true;
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(flush, SAVE_DELAY_MS);
  }, [flush, readOnly]);
  const travel = (from: MutableRefObject<CanvasDoc[]>, to: MutableRefObject<CanvasDoc[]>) => {
    const previous = from.current.at(-1);
    if (!previous || readOnly) return;
    from.current = from.current.slice(0, -1);
    to.current = [...to.current.slice(-(HISTORY - 1)), docRef.current];
    docRef.current = previous;
    setDoc(previous);
    pending.current = true;
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(flush, SAVE_DELAY_MS);
  };
  const undo = () => travel(past, future);
  const redo = () => travel(future, past);

  // What the library shows, rebuilt from the document; drags move these until they end.
  const built = useMemo(() => (doc.kind === 'mindmap' ? mindFlow(doc, selected) : { nodes: boardNodes(doc, selected), edges: boardEdges(doc, selected), laid: [] }), [doc, selected]);
  const [nodes, setNodes, onNodesChange] = useNodesState<Node>(built.nodes as Node[]);
  const [edges, setEdges, onEdgesChange] = useEdgesState<Edge>(built.edges);
  useEffect(() => {
    setNodes(built.nodes as Node[]);
    setEdges(built.edges);
  }, [built, setNodes, setEdges]);

  const board = doc.kind === 'mindmap' ? null : doc;
  const updateBoard = (make: (current: BoardDoc) => BoardDoc | null) => {
    const current = docRef.current;
    if (current.kind !== 'mindmap') change(make(current));
  };
  const updateMind = (make: (current: MindDoc) => MindDoc | null) => {
    const current = docRef.current;
    if (current.kind === 'mindmap') change(make(current));
  };

  const selectOnly = (ids: string[]) => setSelected(new Set(ids));
  const viewCentre = (): { x: number; y: number } => {
    const box = wrapper.current?.getBoundingClientRect();
    if (!box || box.width === 0 || box.height === 0) return { x: 180, y: 140 };
    return flow.screenToFlowPosition({ x: box.left + box.width / 2, y: box.top + box.height / 2 });
  };
  const addCard = (type: CardType, at?: { x: number; y: number }) => updateBoard((current) => {
    if (current.nodes.length >= MAX_CARDS) return null;
    const [width, height] = NEW_SIZE[type];
    const centre = at ?? viewCentre();
    const id = newCardId(current);
    setTimeout(() => selectOnly([id]));
    return { ...current, nodes: [...current.nodes, { id, type, position: { x: Math.round(centre.x - width / 2), y: Math.round(centre.y - height / 2) }, width, height, data: newCardData(type, t) }] };
  });

  const selectedCards = board ? board.nodes.filter((card) => selected.has(card.id)) : [];
  const selectedWires = board ? board.edges.filter((wire) => selected.has(wire.id)) : [];
  const removeSelected = () => {
    if (doc.kind === 'mindmap') {
      const id = [...selected][0];
      const result = id ? deleteMindNode(doc, id) : null;
      if (result) {
        change(result.doc);
        selectOnly([result.select]);
      }
      return;
    }
    updateBoard((current) => deleteSelection(current, new Set(selectedCards.map((card) => card.id)), new Set(selectedWires.map((wire) => wire.id))));
    selectOnly([]);
  };
  const duplicate = () => updateBoard((current) => {
    const result = duplicateCards(current, new Set(selectedCards.map((card) => card.id)));
    if (result) setTimeout(() => selectOnly(result.ids));
    return result?.doc ?? null;
  });
  const copy = () => board && canvasClipboard.copy(board, new Set(selectedCards.map((card) => card.id)), props.pinProtected);
  const paste = (at?: { x: number; y: number }) => updateBoard((current) => {
    const result = canvasClipboard.paste(current, props.pinProtected, at);
    if (result) setTimeout(() => selectOnly(result.ids));
    return result?.doc ?? null;
  });
  const setLock = (locked: boolean) => updateBoard((current) => ({
    ...current,
    nodes: current.nodes.map((card) => {
      if (!selected.has(card.id)) return card;
      const next = { ...card };
      if (locked) next.locked = true;
      else delete next.locked;
      return next;
    }),
  }));
  const align = (edge: 'x' | 'y') => updateBoard((current) => {
    const movable = current.nodes.filter((card) => selected.has(card.id) && !card.locked && !(card.parentId && selected.has(card.parentId)));
    if (movable.length < 2) return null;
    const target = Math.min(...movable.map((card) => card.position[edge]));
    const ids = new Set(movable.map((card) => card.id));
    return { ...current, nodes: current.nodes.map((card) => (ids.has(card.id) ? { ...card, position: { ...card.position, [edge]: card.parentId ? Math.max(0, target) : target } } : card)) };
  });
  const wrapInGroup = () => updateBoard((current) => {
    const wrapped = current.nodes.filter((card) => selected.has(card.id) && !card.parentId && card.type !== 'groupBox');
    if (wrapped.length === 0 || current.nodes.length >= MAX_CARDS) return null;
    const left = Math.min(...wrapped.map((card) => card.position.x)) - 28;
    const top = Math.min(...wrapped.map((card) => card.position.y)) - 44;
    const right = Math.max(...wrapped.map((card) => card.position.x + (card.width ?? NEW_SIZE[card.type][0]))) + 28;
    const bottom = Math.max(...wrapped.map((card) => card.position.y + (card.height ?? NEW_SIZE[card.type][1]))) + 28;
    const id = newCardId(current);
    const group: Card = { id, type: 'groupBox', position: { x: left, y: top }, width: Math.max(240, right - left), height: Math.max(180, bottom - top), data: { label: t('card.groupBox') } };
    const ids = new Set(wrapped.map((card) => card.id));
    return {
      ...current,
      nodes: [group, ...current.nodes.map((card) => (ids.has(card.id) ? { ...card, parentId: id, position: { x: card.position.x - left, y: card.position.y - top } } : card))],
    };
  });
  const updateWire = (change: (data: NonNullable<Wire['data']>) => Wire['data']) => updateBoard((current) => ({
    ...current,
    edges: current.edges.map((wire) => {
      if (!selected.has(wire.id)) return wire;
      const data = change({ ...(wire.data ?? {}) });
      const next: Wire = { ...wire };
      if (data && Object.keys(data).length > 0) next.data = data;
      else delete next.data;
      return next;
    }),
  }));

  // Mind maps.
  const mindSelected = doc.kind === 'mindmap' ? findMindNode(doc, [...selected][0] ?? '') : null;
  const addChild = (parentId: string, side?: 'left' | 'right') => updateMind((current) => {
    const result = addMindChild(current, parentId, t('mind.idea'), side);
    if (result) setTimeout(() => { selectOnly([result.id]); setEditingId(result.id); });
    return result?.doc ?? null;
  });
  const addSibling = (id: string) => updateMind((current) => {
    const result = addMindSibling(current, id, t('mind.idea'));
    if (result) setTimeout(() => { selectOnly([result.id]); setEditingId(result.id); });
    return result?.doc ?? null;
  });
  const moveSelection = (key: string) => {
    if (doc.kind !== 'mindmap' || !mindSelected) return;
    const laid = built.laid;
    const here = laid.find((entry) => entry.node.id === mindSelected.id);
    if (!here) return;
    const middle = (list: LaidNode[]) => list[Math.floor((list.length - 1) / 2)];
    let next: LaidNode | undefined;
    if (here.parentId === null && (key === 'ArrowLeft' || key === 'ArrowRight')) {
      next = middle(laid.filter((entry) => entry.depth === 1 && entry.side === (key === 'ArrowLeft' ? 'left' : 'right')));
    } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
      const outward = (key === 'ArrowRight') === (here.side === 'right');
      next = outward ? middle(laid.filter((entry) => entry.parentId === here.node.id)) : laid.find((entry) => entry.node.id === here.parentId);
    } else {
      const row = laid.filter((entry) => entry.depth === here.depth && entry.side === here.side).sort((a, b) => a.y - b.y);
      next = row[row.indexOf(here) + (key === 'ArrowDown' ? 1 : -1)];
    }
    if (next) selectOnly([next.node.id]);
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    if (target.closest('input, textarea, select, [contenteditable="true"]')) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key;
    if (key === 'Escape') {
      setEditingId(null);
      setMenu(null);
      setExporting(false);
      return;
    }
    if (key === '?' && !mod && !event.altKey) {
      event.preventDefault();
      setShowKeys(true);
      return;
    }
    if (readOnly) return;
    const handled = () => event.preventDefault();
    if (mod && key.toLowerCase() === 'z') return handled(), event.shiftKey ? redo() : undo();
    if (mod && key.toLowerCase() === 'y') return handled(), redo();
    if (doc.kind === 'mindmap') {
      const id = mindSelected?.id;
      if (!id) return;
      if (key === 'Tab') return handled(), addChild(id);
      if (key === 'Enter') return handled(), addSibling(id);
      if (key === 'F2') return handled(), setEditingId(id);
      if (key === ' ') return handled(), updateMind((current) => toggleMindCollapse(current, id));
      if (key === 'Delete' || key === 'Backspace') return handled(), removeSelected();
      if (key.startsWith('Arrow')) return handled(), moveSelection(key);
      return;
    }
    if (mod && key.toLowerCase() === 'd') return handled(), duplicate();
    if (mod && key.toLowerCase() === 'c' && !window.getSelection()?.toString()) return handled(), copy();
    if (mod && key.toLowerCase() === 'v') return handled(), paste();
    if (key === 'F2' && selectedCards[0]) return handled(), setEditingId(selectedCards[0].id);
    if ((key === 'Delete' || key === 'Backspace') && selected.size > 0) return handled(), removeSelected();
  };

  const editing: Editing = {
    readOnly,
    editingId,
    startEdit: (id) => {
      setEditingId(id);
      // A card edited while zoomed out comes into view at a readable zoom.
      const zoom = flow.getZoom();
      const node = flow.getNode(id);
      if (zoom < 1 && node) {
        const width = node.width ?? 200;
        const height = node.height ?? 100;
        const absolute = flow.getInternalNode(id)?.internals.positionAbsolute ?? node.position;
        void flow.setCenter(absolute.x + width / 2, absolute.y + height / 2, { zoom: Math.min(1.25, Math.max(1, zoom)), duration: 150 });
      }
    },
    stopEdit: () => setEditingId(null),
    updateCard: (id, make) => updateBoard((current) => {
      let changed = false;
      const nodesNext = current.nodes.map((card) => {
        if (card.id !== id) return card;
        const next = make(card);
        if (!next || serializeCanvas({ ...current, nodes: [next] }) === serializeCanvas({ ...current, nodes: [card] })) return card;
        changed = true;
        return next;
      });
      return changed ? { ...current, nodes: nodesNext } : null;
    }),
    resizeCard: (id, box) => updateBoard((current) => ({
      ...current,
      nodes: current.nodes.map((card) => (card.id === id ? { ...card, position: { x: box.x, y: box.y }, width: Math.round(box.width), height: Math.round(box.height) } : card)),
    })),
    renameMind: (id, label, thenAddChild) => {
      setEditingId(null);
      const current = docRef.current;
      if (current.kind !== 'mindmap') return;
      const node = findMindNode(current, id);
      if (node && node.label !== label) change(setMindLabel(current, id, label));
      if (thenAddChild) setTimeout(() => addChild(id));
    },
    toggleCollapse: (id) => updateMind((current) => toggleMindCollapse(current, id)),
    addMindChild: (parentId, side) => addChild(parentId, side),
    lookupNote: props.lookupNote,
    openLink: (link) => props.onOpenLink(link),
  };

  // While a card is dragged, guides show where it lines up with the others (absolute positions).
  const boxOf = (id: string): Box | null => {
    const internal = flow.getInternalNode(id);
    if (!internal) return null;
    return { ...internal.internals.positionAbsolute, width: internal.measured.width ?? internal.width ?? 0, height: internal.measured.height ?? internal.height ?? 0 };
  };
  const onNodeDrag = (_event: unknown, dragged: Node) => {
    if (doc.kind === 'mindmap') return;
    const box = boxOf(dragged.id);
    if (!box) return;
    const others = doc.nodes.filter((card) => card.id !== dragged.id && !selected.has(card.id)).map((card) => boxOf(card.id)).filter((found): found is Box => found !== null);
    setGuides(alignmentGuides(box, others));
  };

  // A drag ends: positions are written once; in a mind map the drop re-parents or snaps back.
  const onNodeDragStop = (_event: unknown, dragged: Node, moved: Node[]) => {
    setGuides({ x: [], y: [] });
    if (doc.kind === 'mindmap') {
      const centre = { x: dragged.position.x + (dragged.width ?? 0) / 2, y: dragged.position.y + (dragged.height ?? 0) / 2 };
      const host = built.laid.find((laid) => laid.node.id !== dragged.id
        && centre.x >= laid.x - 16 && centre.x <= laid.x + laid.width + 16 && centre.y >= laid.y - 12 && centre.y <= laid.y + laid.height + 12);
      const result = host ? moveMindNode(doc, dragged.id, host.node.id, centre.x < 0 ? 'left' : 'right') : null;
      if (result) change(result);
      else setNodes(built.nodes as Node[]);
      return;
    }
    const positions = new Map(moved.map((node) => [node.id, node.position]));
    updateBoard((current) => ({ ...current, nodes: current.nodes.map((card) => (positions.has(card.id) ? { ...card, position: { ...positions.get(card.id)! } } : card)) }));
  };

  const onConnect = (connection: Connection) => updateBoard((current) => {
    if (current.edges.length >= MAX_WIRES || !connection.source || !connection.target) return null;
    return {
      ...current,
      edges: [...current.edges, {
        id: newWireId(current), source: connection.source, target: connection.target, type: 'smart',
        sourceHandle: (connection.sourceHandle as HandleSide | null) ?? null, targetHandle: (connection.targetHandle as HandleSide | null) ?? null,
        data: { curve: WIRE_CURVE[current.kind] ?? 'bezier', arrow: true },
      }],
    };
  });
  // A wire's end dragged to another handle, of this card or another, moves there; the wire keeps its look.
  const onReconnect = (old: Edge, connection: Connection) => updateBoard((current) => reconnectWire(current, old.id, connection));
  // A wire dropped on empty canvas makes a note card there, wired to it, with its title being edited.
  const onConnectEnd: OnConnectEnd = (event, state) => {
    if (state.isValid || !state.fromNode || readOnly || doc.kind === 'mindmap') return;
    const point = 'changedTouches' in event ? event.changedTouches[0]! : event;
    const at = flow.screenToFlowPosition({ x: point.clientX, y: point.clientY });
    const fromSide = ((state.fromHandle?.id as HandleSide | undefined) ?? 'right');
    updateBoard((current) => {
      if (current.nodes.length >= MAX_CARDS || current.edges.length >= MAX_WIRES) return null;
      const id = newCardId(current);
      const [width, height] = NEW_SIZE.richNote;
      setTimeout(() => { selectOnly([id]); setEditingId(id); });
      return {
        ...current,
        nodes: [...current.nodes, { id, type: 'richNote', position: { x: Math.round(at.x - width / 2), y: Math.round(at.y - height / 2) }, width, height, data: newCardData('richNote', t) }],
        edges: [...current.edges, { id: newWireId(current), source: state.fromNode!.id, target: id, sourceHandle: fromSide, targetHandle: OPPOSITE[fromSide], type: 'smart', data: { curve: WIRE_CURVE[current.kind] ?? 'bezier', arrow: true } }],
      };
    });
  };

  // Cards and wires picked or let go join or leave the one selection.
  const followPicks = (picks: readonly { id: string; selected: boolean }[]) => {
    if (picks.length === 0) return;
    setSelected((current) => {
      const next = new Set(current);
      for (const pick of picks) {
        if (pick.selected) next.add(pick.id);
        else next.delete(pick.id);
      }
      return next;
    });
  };
  const onChangeNodes: typeof onNodesChange = (changes) => {
    onNodesChange(changes);
    followPicks(changes.getByType('select'));
  };
  const onChangeEdges: typeof onEdgesChange = (changes) => {
    onEdgesChange(changes);
    followPicks(changes.getByType('select'));
  };

  useEffect(() => {
    const width = wrapper.current?.getBoundingClientRect().width ?? 0;
    setMinimap(width >= 640);
  }, []);

  const variant = { dots: BackgroundVariant.Dots, lines: BackgroundVariant.Lines, cross: BackgroundVariant.Cross, none: null }[doc.bg];
  const wire = selectedWires.length === 1 && selectedCards.length === 0 ? selectedWires[0]! : null;

  return (
    <EditingContext.Provider value={editing}>
      <div className="zq-canvas" ref={wrapper} tabIndex={0} onKeyDown={onKeyDown} data-canvas-kind={doc.kind} data-read-only={readOnly ? '' : undefined}>
        <div className="zq-canvas-toolbar" role="toolbar" aria-label={t('tools.label')}>
          {!readOnly && (
            <>
              <button type="button" onClick={undo} disabled={past.current.length === 0}>{t('tools.undo')}</button>
              <button type="button" onClick={redo} disabled={future.current.length === 0}>{t('tools.redo')}</button>
              {board && (
                <>
                  <select aria-label={t('tools.insertCard')} value="" onChange={(event) => event.target.value && addCard(event.target.value as CardType)}>
                    <option value="">{t('tools.insertCard')}</option>
                    {CARD_TYPES_IN_MENU.filter((type) => type !== 'swatch').map((type) => <option key={type} value={type}>{t(`card.${type}`)}</option>)}
                  </select>
                  <button type="button" onClick={() => addCard('swatch')}>{t('card.swatch')}</button>
                  <button type="button" aria-pressed={doc.snapGrid} onClick={() => updateBoard((current) => ({ ...current, snapGrid: !current.snapGrid }))}>{t('tools.snap')}</button>
                  <button type="button" aria-pressed={panMode} onClick={() => setPanMode(!panMode)}>{panMode ? t('tools.pan') : t('tools.select')}</button>
                </>
              )}
              <select aria-label={t('tools.background')} value={doc.bg} onChange={(event) => change({ ...doc, bg: event.target.value as CanvasDoc['bg'] })}>
                {(['dots', 'lines', 'cross', 'none'] as const).map((bg) => <option key={bg} value={bg}>{t(`tools.${bg}`)}</option>)}
              </select>
              {doc.kind === 'mindmap' && <button type="button" onClick={() => setConfirmConvert(true)}>{t('mind.convert')}</button>}
            </>
          )}
          <button type="button" aria-pressed={minimap} onClick={() => setMinimap(!minimap)}>{t('tools.minimap')}</button>
          <button type="button" onClick={() => void flow.fitView({ padding: 0.14, maxZoom: 1.15 })}>{t('tools.fit')}</button>
          {!readOnly && (
            <>
              <button type="button" onClick={() => setShowKeys(true)}>{t('keys.title')}</button>
              <button type="button" data-canvas-export onClick={() => { flush(); setExporting(true); }}>{t('export.button')}</button>
            </>
          )}
        </div>

        {!readOnly && doc.kind === 'mindmap' && mindSelected && (
          <div className="zq-canvas-bar" role="toolbar" aria-label={mindSelected.label}>
            <button type="button" onClick={() => addChild(mindSelected.id)}>{t('mind.addChild')}</button>
            <button type="button" onClick={() => addSibling(mindSelected.id)}>{t('mind.addSibling')}</button>
            <button type="button" onClick={() => setEditingId(mindSelected.id)}>{t('mind.editNode')}</button>
            {mindSelected.id !== doc.mindTree.id && (
              <>
                <select aria-label={t('mind.branchColor')} value={mindSelected.accent ?? ''} onChange={(event) => {
                  const shown = built.laid.find((laid) => laid.node.id === mindSelected.id)?.color ?? null;
                  updateMind((current) => setBranchColor(current, mindSelected.id, event.target.value || null, shown));
                }}>
                  <option value="">{t('mind.noColor')}</option>
                  {PALETTE.map((name) => <option key={name} value={name}>{name}</option>)}
                </select>
                <button type="button" onClick={removeSelected}>{t('tools.delete')}</button>
              </>
            )}
            <form onSubmit={(event) => {
              event.preventDefault();
              const link = normalizeEnteredLink(linkDraft ?? mindSelected.link ?? '');
              if (link) {
                updateMind((current) => setMindLink(current, mindSelected.id, link));
                setLinkDraft(null);
              }
            }}>
              <input aria-label={t('mind.nodeLink')} placeholder={t('mind.linkHint')} value={linkDraft ?? mindSelected.link ?? ''} onChange={(event) => setLinkDraft(event.target.value)} />
              <button type="submit">{t('mind.saveLink')}</button>
              {mindSelected.link && <button type="button" onClick={() => { setLinkDraft(null); updateMind((current) => setMindLink(current, mindSelected.id, null)); }}>{t('mind.clearLink')}</button>}
            </form>
          </div>
        )}
        {!readOnly && board && selectedCards.length > 0 && (
          <div className="zq-canvas-bar" role="toolbar" aria-label={t('tools.selected', { count: selectedCards.length })}>
            <span>{t('tools.selected', { count: selectedCards.length })}</span>
            {selectedCards.length === 1 && <button type="button" onClick={() => editing.startEdit(selectedCards[0]!.id)}>{t('mind.editNode')}</button>}
            <button type="button" onClick={duplicate}>{t('tools.duplicate')}</button>
            <button type="button" onClick={copy}>{t('tools.copy')}</button>
            <button type="button" onClick={() => setLock(!selectedCards.every((card) => card.locked))}>{selectedCards.every((card) => card.locked) ? t('tools.unlock') : t('tools.lock')}</button>
            {selectedCards.length > 1 && (
              <>
                <button type="button" onClick={() => align('x')}>{t('tools.alignLeft')}</button>
                <button type="button" onClick={() => align('y')}>{t('tools.alignTop')}</button>
                <button type="button" onClick={wrapInGroup}>{t('tools.wrap')}</button>
              </>
            )}
            <button type="button" onClick={removeSelected}>{t('tools.delete')}</button>
          </div>
        )}
        {!readOnly && wire && (
          <div className="zq-canvas-bar" role="toolbar" aria-label={t('wire.label')}>
            <button type="button" onClick={() => updateWire((data) => ({ ...data, curve: ({ bezier: 'step', step: 'straight', straight: 'bezier' } as const)[data.curve ?? 'bezier'] }))}>
              {t(`wire.${(wire.data?.curve ?? 'bezier') === 'bezier' ? 'curve' : wire.data?.curve}`)}
            </button>
            <button type="button" aria-pressed={wire.data?.dashed === true} onClick={() => updateWire((data) => ({ ...data, dashed: !data.dashed }))}>{t('wire.dashed')}</button>
            <button type="button" aria-pressed={wire.data?.animated === true} onClick={() => updateWire((data) => ({ ...data, animated: !data.animated }))}>{t('wire.animated')}</button>
            <button type="button" aria-pressed={wire.data?.arrow !== false} onClick={() => updateWire((data) => ({ ...data, arrow: data.arrow === false }))}>{t('wire.arrow')}</button>
            <select aria-label={t('wire.color')} value={wire.data?.accent ?? ''} onChange={(event) => {
              const accent = event.target.value;
              updateWire((data) => {
                const next = { ...data };
                if (accent === '') delete next.accent;
                else next.accent = accent;
                return next;
              });
            }}>
              <option value="">{t('mind.noColor')}</option>
              {PALETTE.map((name) => <option key={name} value={name}>{name}</option>)}
              {wire.data?.accent?.startsWith('#') && <option value={wire.data.accent}>{wire.data.accent}</option>}
            </select>
            <input aria-label={t('wire.label')} defaultValue={wire.data?.label ?? ''} key={wire.id} onBlur={(event) => {
              const label = event.target.value;
              updateWire((data) => {
                const next = { ...data };
                if (label === '') delete next.label;
                else next.label = label;
                return next;
              });
            }} />
            <button type="button" onClick={removeSelected}>{t('tools.delete')}</button>
          </div>
        )}

        <div className="zq-canvas-flow">
          <ReactFlow
            nodes={nodes}
            edges={edges}
            nodeTypes={NODE_TYPES}
            edgeTypes={EDGE_TYPES}
            onNodesChange={onChangeNodes}
            onEdgesChange={onChangeEdges}
            onNodeDrag={onNodeDrag}
            onNodeDragStop={onNodeDragStop}
            onConnect={onConnect}
            onConnectEnd={onConnectEnd}
            onReconnect={onReconnect}
            edgesReconnectable={!readOnly && doc.kind !== 'mindmap'}
            onPaneClick={() => { setMenu(null); setEditingId(null); }}
            onPaneContextMenu={(event) => {
              event.preventDefault();
              if (readOnly || doc.kind === 'mindmap') return;
              const box = wrapper.current?.getBoundingClientRect();
              setMenu({ x: event.clientX - (box?.left ?? 0), y: event.clientY - (box?.top ?? 0), flow: flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }) });
            }}
            connectionMode={ConnectionMode.Loose}
            nodesDraggable={!readOnly}
            nodesConnectable={!readOnly && doc.kind !== 'mindmap'}
            elementsSelectable
            deleteKeyCode={null}
            selectionKeyCode="Shift"
            multiSelectionKeyCode={['Meta', 'Control']}
            panOnDrag={panMode ? true : [1, 2]}
            selectionOnDrag={!panMode}
            selectionMode={SelectionMode.Partial}
            snapToGrid={doc.kind !== 'mindmap' && doc.snapGrid}
            snapGrid={[20, 20]}
            minZoom={0.15}
            maxZoom={2.5}
            fitView
            fitViewOptions={{ padding: 0.14, maxZoom: 1.15 }}
            proOptions={{ hideAttribution: true }}
          >
            {variant !== null && <Background variant={variant} gap={variant === BackgroundVariant.Cross ? 24 : 20} />}
            <Controls showInteractive={false} />
            {minimap && <MiniMap pannable zoomable />}
            <ViewportPortal>
              {guides.x.map((x) => <div key={`x${x}`} className="zq-canvas-guide zq-canvas-guide-x" style={{ transform: `translate(${x}px, -100000px)` }} />)}
              {guides.y.map((y) => <div key={`y${y}`} className="zq-canvas-guide zq-canvas-guide-y" style={{ transform: `translate(-100000px, ${y}px)` }} />)}
            </ViewportPortal>
          </ReactFlow>
        </div>

        {menu && (
          <div role="menu" className="zq-canvas-menu" style={{ left: menu.x, top: menu.y }}>
            {CARD_TYPES_IN_MENU.map((type) => (
              <button key={type} type="button" role="menuitem" onClick={() => { setMenu(null); addCard(type, menu.flow); }}>{t(`card.${type}`)}</button>
            ))}
            {canvasClipboard.has(props.pinProtected) && (
              <button type="button" role="menuitem" onClick={() => { setMenu(null); paste(menu.flow); }}>{t('tools.paste')}</button>
            )}
          </div>
        )}
        {confirmConvert && doc.kind === 'mindmap' && (
          <div role="alertdialog" className="zq-canvas-dialog" aria-label={t('mind.convertTitle')}>
            <h2>{t('mind.convertTitle')}</h2>
            <p>{t('mind.convertBody')}</p>
            <button type="button" onClick={() => setConfirmConvert(false)}>{t('mind.cancel')}</button>
            <button type="button" className="zq-primary" onClick={() => { setConfirmConvert(false); selectOnly([]); change(mindToBoard(doc)); }}>{t('mind.convert')}</button>
          </div>
        )}
        {showKeys && <CanvasHotkeys onClose={() => setShowKeys(false)} />}
        {exporting && <CanvasExportPanel title={props.title} body={serializeCanvas(doc)} isMindMap={doc.kind === 'mindmap'} onClose={() => setExporting(false)} />}
      </div>
    </EditingContext.Provider>
  );
}

/** The canvas editor; the host keeps it for one note and one loaded body (a new body remounts it). */
export default function CanvasFlow(props: CanvasFlowProps & { doc: CanvasDoc }) {
  return (
    <ReactFlowProvider>
      <Editor {...props} initial={props.doc} />
    </ReactFlowProvider>
  );
}
