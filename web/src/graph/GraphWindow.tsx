// The graph window over the notes view: the items and their links drawn on a canvas by the force
// layout, with filters, colour modes, saved views, a time-lapse over creation dates, the inbox of
// link work and the places lens. Positions and choices stay on the device (local storage).
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Folder } from '../folders/folders';
import { PALETTE, isPaletteColor, type ItemStyles } from '../itemStyles/itemStyles';
import type { RegisterMap } from '../itemStyles/registers';
import type { NoteRecord } from '../notes/noteRecord';
import { DEFAULT_GRAPH_STATE, type GraphState } from '../settings/registries';
import { createForceLayout, DEFAULT_LAYOUT_OPTIONS, type ForceLayout } from './forceLayout';
import { createMissingItem, linkSuggestedPair } from './inboxActions';
import {
  buildExploreInbox,
  buildGraphSnapshot,
  computeGraphSuggestions,
  createdAtMsOf,
  dismissedPairs,
  isEligibleGraphItem,
  pairKey,
  resolvePlacedItems,
  setPairDismissed,
  type GraphNode,
  type LockedTest,
} from './graphModel';
import { createGraphStorage, deleteGraphView, graphKeys, listGraphViews, saveGraphView, type GraphLens, type GraphStorage } from './graphStorage';
import type { LinkIndex } from './linkIndex';
import { installedMeaningSource } from './relatedNotes';
import { loadPlaces, matchPlaceAddress, type Place } from '../places/placeSearch';
import { GraphPlacesMap, type PlacesMapPin } from '../places/GraphPlacesMap';
import { reasonText } from './RelatedPanel';

export const TIME_LAPSE_MS = 6000;
const TIME_LAPSE_FRAME_MS = 32;
const LIST_PAGE = 50;
const KIND_COLORS: Record<string, string> = {
  note: '#3b82f6',
  journal: '#8b5cf6',
  task: '#10b981',
  contact: '#f59e0b',
  link: '#06b6d4',
  file: '#64748b',
  drawing: '#ec4899',
  event: '#ef4444',
  folderHub: '#a16207',
  missing: '#9ca3af',
};
const PLAIN_NODE = '#94a3b8';

/** The fill of a node under a colour mode. */
export function nodeColor(node: GraphNode, mode: GraphState['colorBy']): string {
  if (mode === 'kind') return KIND_COLORS[node.kind] ?? PLAIN_NODE;
  if (mode === 'hubs') return node.degree >= 5 ? '#f97316' : node.degree >= 2 ? '#3b82f6' : PLAIN_NODE;
  if (node.kind === 'missing') return '#ffffff';
  return node.colorKey && isPaletteColor(node.colorKey) ? PALETTE[node.colorKey] : PLAIN_NODE;
}
const radiusOf = (node: GraphNode): number => 6 + Math.min(10, Math.sqrt(node.degree + (node.memberCount ?? 0)) * 2);

export interface GraphWindowProps {
  items: readonly NoteRecord[];
  links: LinkIndex;
  folders: readonly Folder[];
  styles: ItemStyles;
  isLocked: LockedTest;
  graphViews: RegisterMap;
  dismissed: readonly string[];
  indexVersion: number;
  demo: boolean;
  onGraphViews: (next: RegisterMap) => void;
  onDismissed: (next: string[]) => void;
  onOpenItem: (id: string) => void;
  /** Items were written from the window (a link added, a missing item made); the list refreshes. */
  onItemsChanged?: () => void | Promise<void>;
  onClose: () => void;
  /** The storage the window keeps its choices in; the page's local storage by default. */
  storage?: GraphStorage;
  keys?: Parameters<typeof createGraphStorage>[0];
}

type View = { panX: number; panY: number; zoom: number };

export function GraphWindow(props: GraphWindowProps) {
  const { items, links, folders, styles, isLocked, graphViews, dismissed, indexVersion, onOpenItem, onClose } = props;
  const { t, i18n } = useTranslation('notes');
  const store = useMemo(() => props.storage ?? createGraphStorage(props.keys ?? graphKeys(props.demo)), [props.storage, props.keys, props.demo]);
  const views = useMemo(() => listGraphViews(graphViews), [graphViews]);
  const [activeView, setActiveView] = useState<string | null>(() => store.readActiveView());
  const [state, setState] = useState<GraphState>(() => views.find((view) => view.id === activeView)?.state ?? { ...DEFAULT_GRAPH_STATE, expandedFolderIds: [] });
  const [lens, setLens] = useState<GraphLens>(() => store.readLens());
  const [locked, setLocked] = useState(() => store.readLocked());
  const [placesPanel, setPlacesPanel] = useState(() => store.readPlacesPanel());
  const [timeAt, setTimeAt] = useState<number | null>(null);
  const [playing, setPlaying] = useState(false);
  // While playing, the date label follows the slider day by day, ahead of the redraws.
  const [playDay, setPlayDay] = useState<number | null>(null);
  const [viewName, setViewName] = useState('');
  const [listLimits, setListLimits] = useState<Record<string, number>>({});
  const [notice, setNotice] = useState<{ text: string; undo?: () => void } | null>(null);

  const dismissedSet = useMemo(() => dismissedPairs(dismissed), [dismissed]);
  const suggested = useMemo(
    () => (state.showSuggested || lens === 'inbox' ? computeGraphSuggestions(items, links, isLocked, dismissedSet, installedMeaningSource()) : []),
    // The index version stands for the related index, which changes outside React.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [items, links, isLocked, dismissedSet, state.showSuggested, lens, indexVersion],
  );
  const snapshot = useMemo(
    () =>
      buildGraphSnapshot(items, links, isLocked, styles, folders, suggested, {
        ...state,
        keepCheckInId: null,
        maxCreatedAt: timeAt,
      }),
    [items, links, isLocked, styles, folders, suggested, state, timeAt],
  );

  // The layout lives outside React: it steps every animation frame until it rests, and its
  // positions are saved when it does (with the saved ones of nodes not shown now kept).
  const layout = useRef<ForceLayout | null>(null);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const nodeList = useRef<HTMLUListElement | null>(null);
  const frame = useRef<number | null>(null);
  const view = useRef<View>({ panX: 0, panY: 0, zoom: 1 });
  const nodesById = useRef(new Map<string, GraphNode>());
  const [restTick, setRestTick] = useState(0);

  const save = useCallback(() => {
    const current = layout.current;
    if (!current) return;
    const merged = new Map(store.readSavedGraphLayout());
    for (const [id, at] of Object.entries(current.exportPositions())) merged.set(id, at);
    // Pinned positions are written first, so they outlive the cap however many others there are.
    store.writeSavedGraphLayout(merged);
  }, [store]);

  const draw = useCallback(() => {
    const element = canvas.current;
    const current = layout.current;
    if (!element || !current) return;
    const context = element.getContext('2d');
    if (!context) return;
    const ratio = window.devicePixelRatio || 1;
    const width = element.clientWidth;
    const height = element.clientHeight;
    if (element.width !== Math.round(width * ratio) || element.height !== Math.round(height * ratio)) {
      element.width = Math.round(width * ratio);
      element.height = Math.round(height * ratio);
    }
    const { panX, panY, zoom } = view.current;
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    context.translate(width / 2 + panX, height / 2 + panY);
    context.scale(zoom, zoom);
    const bodies = current.getPositions();
    for (const edge of snapshot.edges) {
      const a = bodies.get(edge.source);
      const b = bodies.get(edge.target);
      if (!a || !b) continue;
      context.beginPath();
      context.setLineDash(edge.kind === 'smart' ? [6, 5] : []);
      context.strokeStyle = edge.kind === 'smart' ? 'rgba(139,92,246,0.55)' : 'rgba(100,116,139,0.55)';
      context.lineWidth = 1 / zoom;
      context.moveTo(a.x, a.y);
      context.lineTo(b.x, b.y);
      context.stroke();
    }
    context.setLineDash([]);
    context.font = `${11 / zoom}px sans-serif`;
    context.textAlign = 'center';
    for (const node of snapshot.nodes) {
      const body = bodies.get(node.id);
      if (!body) continue;
      const radius = radiusOf(node);
      context.beginPath();
      context.arc(body.x, body.y, radius, 0, Math.PI * 2);
      context.fillStyle = nodeColor(node, state.colorBy);
      context.fill();
      context.lineWidth = (body.pinned ? 2.5 : 1) / zoom;
      context.strokeStyle = body.pinned ? '#0f172a' : 'rgba(15,23,42,0.45)';
      if (node.kind === 'missing') context.setLineDash([3, 3]);
      context.stroke();
      context.setLineDash([]);
      if (state.showAllLabels || node.degree >= 2 || snapshot.nodes.length <= 60) {
        context.fillStyle = '#1e293b';
        context.fillText(node.title.slice(0, 40), body.x, body.y + radius + 12 / zoom);
      }
    }
    // The accessible list of nodes mirrors the drawing: where each one is, in the graph and on screen.
    const list = nodeList.current;
    if (list) {
      for (const entry of list.children) {
        const button = entry.firstElementChild as HTMLElement | null;
        const body = button?.dataset.nodeId ? bodies.get(button.dataset.nodeId) : undefined;
        if (!button || !body) continue;
        button.dataset.x = String(Math.round(body.x));
        button.dataset.y = String(Math.round(body.y));
        button.dataset.sx = String(Math.round(width / 2 + panX + body.x * zoom));
        button.dataset.sy = String(Math.round(height / 2 + panY + body.y * zoom));
        button.dataset.pinned = body.pinned ? 'true' : 'false';
      }
    }
  }, [snapshot, state.colorBy, state.showAllLabels]);

  // A loop already running draws through this, so it always shows the latest snapshot.
  const drawLatest = useRef(draw);
  useEffect(() => {
    drawLatest.current = draw;
    draw();
  }, [draw]);

  const run = useCallback(() => {
    if (frame.current !== null) return;
    const tick = () => {
      const current = layout.current;
      const running = current ? current.step() : false;
      drawLatest.current();
      if (running) {
        frame.current = requestAnimationFrame(tick);
        canvas.current?.setAttribute('data-resting', 'false');
      } else {
        frame.current = null;
        save();
        canvas.current?.setAttribute('data-resting', 'true');
        setRestTick((value) => value + 1);
      }
    };
    frame.current = requestAnimationFrame(tick);
  }, [save]);

  useEffect(() => {
    if (lens !== 'graph') return;
    if (!layout.current) layout.current = createForceLayout({ repelStrength: (DEFAULT_LAYOUT_OPTIONS.repelStrength * state.repelStrength) / 100 });
    nodesById.current = new Map(snapshot.nodes.map((node) => [node.id, node]));
    layout.current.sync(
      snapshot.nodes.map((node) => ({ id: node.id, degree: node.degree, memberCount: node.memberCount, folderId: node.folderId, kind: node.kind })),
      snapshot.edges,
      store.readSavedGraphLayout(),
    );
    run();
  }, [snapshot, lens, store, run, state.repelStrength]);

  useEffect(() => {
    layout.current?.setRepel((DEFAULT_LAYOUT_OPTIONS.repelStrength * state.repelStrength) / 100);
    run();
  }, [state.repelStrength, run]);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    },
    [],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  useEffect(() => {
    if (notice === null) return;
    // A notice that can be undone stays longer.
    const timer = setTimeout(() => setNotice(null), notice.undo ? 6000 : 4000);
    return () => clearTimeout(timer);
  }, [notice]);

  // Pointer: a node is grabbed and dragged (and pinned where it is let go); empty space pans.
  const pointer = useRef<{ id: string | null; x: number; y: number; moved: boolean; panX: number; panY: number } | null>(null);
  const toGraph = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    const { panX, panY, zoom } = view.current;
    return { x: (event.clientX - rect.left - rect.width / 2 - panX) / zoom, y: (event.clientY - rect.top - rect.height / 2 - panY) / zoom };
  };
  const nodeAt = (x: number, y: number): string | null => {
    const bodies = layout.current?.getPositions();
    if (!bodies) return null;
    let found: string | null = null;
    let best = Infinity;
    for (const node of snapshot.nodes) {
      const body = bodies.get(node.id);
      if (!body) continue;
      const distance = Math.hypot(body.x - x, body.y - y);
      if (distance <= radiusOf(node) + 4 / view.current.zoom && distance < best) {
        best = distance;
        found = node.id;
      }
    }
    return found;
  };
  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const at = toGraph(event);
    const id = nodeAt(at.x, at.y);
    event.currentTarget.setPointerCapture(event.pointerId);
    pointer.current = { id, x: event.clientX, y: event.clientY, moved: false, panX: view.current.panX, panY: view.current.panY };
    if (id !== null && !locked) {
      layout.current?.grab(id);
      run();
    }
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const held = pointer.current;
    if (!held) return;
    if (Math.hypot(event.clientX - held.x, event.clientY - held.y) > 3) held.moved = true;
    if (!held.moved) return;
    if (held.id !== null && !locked) {
      const at = toGraph(event);
      layout.current?.drag(held.id, at.x, at.y);
      run();
    } else if (held.id === null) {
      view.current = { ...view.current, panX: held.panX + event.clientX - held.x, panY: held.panY + event.clientY - held.y };
      draw();
    }
  };
  const onPointerUp = () => {
    const held = pointer.current;
    pointer.current = null;
    if (!held) return;
    if (held.id !== null && !locked) {
      layout.current?.release(held.id, held.moved);
      // Saved at once: a new snapshot before the layout rests reads its pins from the saved places.
      if (held.moved) save();
      run();
    }
    if (held.id !== null && !held.moved) {
      const node = nodesById.current.get(held.id);
      if (node?.kind === 'folderHub' && node.folderId) {
        setState((current) => ({ ...current, expandedFolderIds: [...new Set([...current.expandedFolderIds, node.folderId!])].sort() }));
      } else if (node?.noteId) onOpenItem(node.noteId);
    }
  };
  const onContextMenu = (event: React.MouseEvent<HTMLCanvasElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    const { panX, panY, zoom } = view.current;
    const id = nodeAt((event.clientX - rect.left - rect.width / 2 - panX) / zoom, (event.clientY - rect.top - rect.height / 2 - panY) / zoom);
    const body = id === null ? undefined : layout.current?.getPositions().get(id);
    if (!body?.pinned || locked) return;
    event.preventDefault();
    layout.current?.unpin(body.id);
    save();
    setNotice({ text: t('graph.unpinned') });
    run();
  };
  const onWheel = (event: React.WheelEvent<HTMLCanvasElement>) => {
    const zoom = Math.min(4, Math.max(0.15, view.current.zoom * (event.deltaY < 0 ? 1.1 : 1 / 1.1)));
    view.current = { ...view.current, zoom };
    draw();
  };

  // Time-lapse: the creation-time slider plays to the end over six seconds.
  const range = snapshot.timeRange;
  const creationTimes = useMemo(
    () =>
      items
        .filter((item) => isEligibleGraphItem(item, isLocked))
        .map(createdAtMsOf)
        .sort((a, b) => a - b),
    [items, isLocked],
  );
  useEffect(() => {
    if (!playing || !range) return;
    const from = timeAt === null || timeAt >= range.max ? range.min : timeAt;
    const started = performance.now();
    let lastDraw = 0;
    let lastCount = -1;
    let lastDay = '';
    let handle = 0;
    const countTo = (at: number) => {
      let low = 0;
      let high = creationTimes.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (creationTimes[middle]! <= at) low = middle + 1;
        else high = middle;
      }
      return low;
    };
    const step = (now: number) => {
      const share = Math.min(1, (now - started) / TIME_LAPSE_MS);
      const at = from + (range.max - from) * share;
      const count = countTo(at);
      const day = new Date(at).toDateString();
      if (day !== lastDay) {
        lastDay = day;
        setPlayDay(at);
      }
      if (share >= 1 || (count !== lastCount && now - lastDraw >= TIME_LAPSE_FRAME_MS)) {
        lastCount = count;
        lastDraw = now;
        setTimeAt(share >= 1 ? null : at);
      }
      if (share < 1) handle = requestAnimationFrame(step);
      else {
        setPlaying(false);
        setPlayDay(null);
      }
    };
    handle = requestAnimationFrame(step);
    return () => cancelAnimationFrame(handle);
    // The play starts from where the slider stood when it was pressed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [playing]);

  const changeState = (patch: Partial<GraphState>) => {
    setState((current) => ({ ...current, ...patch }));
  };
  const chooseLens = (next: GraphLens) => {
    setLens(next);
    store.writeLens(next);
    if (next !== 'graph') {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      layout.current = null;
    }
  };
  const chooseView = (id: string) => {
    const chosen = views.find((entry) => entry.id === id);
    setActiveView(chosen ? chosen.id : null);
    store.writeActiveView(chosen ? chosen.id : null);
    if (chosen) setState(chosen.state);
  };
  const dateFormat = useMemo(() => new Intl.DateTimeFormat(i18n.language, { dateStyle: 'medium' }), [i18n.language]);
  const titleOf = (id: string) => items.find((item) => item.id === id)?.title.trim() || t('list.untitled');

  const inbox = useMemo(() => (lens === 'inbox' ? buildExploreInbox(items, links, isLocked, suggested) : null), [lens, items, links, isLocked, suggested]);
  // Contacts with only an address are placed through the gazetteer once it has loaded; a failed load
  // leaves them in the unplaced list and is asked for again the next time the lens opens.
  const [gazetteer, setGazetteer] = useState<Place[] | null>(null);
  useEffect(() => {
    if (lens !== 'places') return;
    let live = true;
    loadPlaces(i18n.language).then(
      (loaded) => live && setGazetteer(loaded),
      () => live && setGazetteer(null),
    );
    return () => {
      live = false;
    };
  }, [lens, i18n.language]);
  const locate = useMemo(() => (gazetteer ? (address: Parameters<typeof matchPlaceAddress>[1]) => matchPlaceAddress(gazetteer, address) : null), [gazetteer]);
  const places = useMemo(
    () => (lens === 'places' ? resolvePlacedItems(items, isLocked, styles, locate, { searchQuery: state.searchQuery }) : null),
    [lens, items, isLocked, styles, locate, state.searchQuery],
  );
  const pins = useMemo(
    (): PlacesMapPin[] =>
      (places?.placed ?? []).map((entry) => ({
        id: entry.id,
        lat: entry.lat,
        lng: entry.lng,
        title: entry.title,
        kind: entry.kind,
        ...(entry.points ? { points: entry.points } : {}),
        ...(entry.initials ? { initials: entry.initials } : {}),
        color: entry.colorKey && isPaletteColor(entry.colorKey) ? PALETTE[entry.colorKey] : (KIND_COLORS[entry.kind] ?? PLAIN_NODE),
      })),
    [places],
  );
  const [placeSelection, setPlaceSelection] = useState<string[]>([]);
  // The list under the map names the items the map's view holds, once the map has reported them.
  const [placesInView, setPlacesInView] = useState<ReadonlySet<string> | null>(null);
  const listedPlaces = places ? (placesInView ? places.placed.filter((entry) => placesInView.has(entry.id)) : places.placed) : [];
  const limitOf = (list: string) => listLimits[list] ?? LIST_PAGE;
  const more = (list: string, length: number) =>
    length > limitOf(list) ? (
      <button type="button" className="zq-graph-more" onClick={() => setListLimits((current) => ({ ...current, [list]: limitOf(list) + LIST_PAGE }))}>
        {t('graph.showMore')}
      </button>
    ) : null;

  const toggles: [keyof GraphState, string][] = [
    ['showNotes', 'graph.showNotes'],
    ['showJournals', 'graph.showJournals'],
    ['showCheckIns', 'graph.showCheckIns'],
    ['showMissing', 'graph.showMissing'],
    ['showOrphans', 'graph.showOrphans'],
    ['showSuggested', 'graph.showSuggested'],
    ['collapseFolders', 'graph.collapseFolders'],
    ['showAllLabels', 'graph.showAllLabels'],
  ];
  const sliderValue = timeAt ?? range?.max ?? 0;

  return (
    <div className="zq-graph" role="dialog" aria-modal="true" aria-label={t('graph.title')} data-lens={lens}>
      <div className="zq-graph-bar" role="toolbar" aria-label={t('graph.tools')}>
        <div role="tablist" aria-label={t('graph.lens')}>
          {(['graph', 'inbox', 'places'] as const).map((entry) => (
            <button key={entry} type="button" role="tab" aria-selected={lens === entry} onClick={() => chooseLens(entry)}>
              {t(`graph.lenses.${entry}`)}
            </button>
          ))}
        </div>
        <input type="search" aria-label={t('graph.search')} placeholder={t('graph.search')} value={state.searchQuery} onChange={(event) => changeState({ searchQuery: event.target.value.slice(0, 200) })} />
        {lens === 'graph' && (
          <>
            <select aria-label={t('graph.colorBy')} value={state.colorBy} onChange={(event) => changeState({ colorBy: event.target.value as GraphState['colorBy'] })}>
              <option value="looks">{t('graph.colors.looks')}</option>
              <option value="kind">{t('graph.colors.kind')}</option>
              <option value="hubs">{t('graph.colors.hubs')}</option>
            </select>
            <select aria-label={t('graph.views')} value={activeView ?? ''} onChange={(event) => chooseView(event.target.value)}>
              <option value="">{t('graph.noView')}</option>
              {views.map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.name}
                </option>
              ))}
            </select>
            <form
              onSubmit={(event) => {
                event.preventDefault();
                const saved = saveGraphView(graphViews, viewName, state);
                if (!saved) {
                  setNotice({ text: t('graph.viewNotSaved') });
                  return;
                }
                props.onGraphViews(saved.map);
                setActiveView(saved.id);
                store.writeActiveView(saved.id);
                setViewName('');
              }}
            >
              <input aria-label={t('graph.viewName')} placeholder={t('graph.viewName')} maxLength={60} value={viewName} onChange={(event) => setViewName(event.target.value)} />
              <button type="submit">{t('graph.saveView')}</button>
            </form>
            {activeView !== null && (
              <button
                type="button"
                onClick={() => {
                  props.onGraphViews(deleteGraphView(graphViews, activeView));
                  setActiveView(null);
                  store.writeActiveView(null);
                }}
              >
                {t('graph.deleteView')}
              </button>
            )}
            <label>
              <input
                type="checkbox"
                checked={locked}
                onChange={(event) => {
                  setLocked(event.target.checked);
                  store.writeLocked(event.target.checked);
                }}
              />
              {t('graph.lockLayout')}
            </label>
            <button
              type="button"
              onClick={() => {
                layout.current?.relayout();
                store.clearSavedGraphLayout();
                run();
              }}
            >
              {t('graph.relayout')}
            </button>
          </>
        )}
        <button type="button" className="zq-graph-close" aria-label={t('graph.close')} onClick={onClose}>
          ×
        </button>
      </div>

      {lens === 'graph' && (
        <div className="zq-graph-body">
          <div className="zq-graph-filters">
            {toggles.map(([key, label]) => (
              <label key={key}>
                <input type="checkbox" checked={state[key] as boolean} onChange={(event) => changeState({ [key]: event.target.checked })} />
                {t(label)}
              </label>
            ))}
            <label>
              {t('graph.spacing')}
              <input type="range" min={40} max={180} value={state.repelStrength} onChange={(event) => changeState({ repelStrength: Number(event.target.value) })} />
            </label>
            {range && range.max > range.min && (
              <div className="zq-graph-time">
                <button type="button" aria-pressed={playing} onClick={() => setPlaying((current) => !current)}>
                  {playing ? t('graph.pause') : t('graph.play')}
                </button>
                <input
                  type="range"
                  aria-label={t('graph.timeLapse')}
                  min={range.min}
                  max={range.max}
                  step={Math.max(1, Math.round((range.max - range.min) / 1000))}
                  value={sliderValue}
                  onChange={(event) => {
                    const at = Number(event.target.value);
                    setTimeAt(at >= range.max ? null : at);
                  }}
                />
                <output>{dateFormat.format(new Date(playing && playDay !== null ? playDay : sliderValue))}</output>
              </div>
            )}
            {snapshot.protectedHiddenCount > 0 && <p className="zq-graph-note">{t('graph.protectedHidden', { count: snapshot.protectedHiddenCount })}</p>}
          </div>
          <canvas
            ref={canvas}
            className="zq-graph-canvas"
            data-resting="false"
            data-rest-tick={restTick}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerUp}
            onContextMenu={onContextMenu}
            onWheel={onWheel}
          >
            <ul ref={nodeList} aria-label={t('graph.nodes')}>
              {snapshot.nodes.slice(0, 500).map((node) => (
                <li key={node.id}>
                  <button type="button" data-node-id={node.id} data-kind={node.kind} onClick={() => node.noteId && onOpenItem(node.noteId)}>
                    {node.title}
                  </button>
                </li>
              ))}
            </ul>
          </canvas>
          {snapshot.nodes.length === 0 && <p className="zq-graph-empty">{t('graph.empty')}</p>}
        </div>
      )}

      {lens === 'inbox' && inbox && (
        <div className="zq-graph-lists">
          <section aria-label={t('graph.inbox.suggested')}>
            <h3>{t('graph.inbox.suggested')}</h3>
            <ul>
              {inbox.suggested.slice(0, limitOf('suggested')).map((entry) => (
                <li key={pairKey(entry.source, entry.target)}>
                  <button type="button" onClick={() => onOpenItem(entry.source)}>
                    {entry.sourceTitle}
                  </button>
                  {' ↔ '}
                  <button type="button" onClick={() => onOpenItem(entry.target)}>
                    {entry.targetTitle}
                  </button>
                  <span className="zq-related-why">{reasonText(entry.why, titleOf, t)}</span>
                  <button
                    type="button"
                    data-action="link"
                    onClick={() =>
                      void linkSuggestedPair(entry.source, entry.targetTitle).then(async (linked) => {
                        if (!linked) return;
                        await props.onItemsChanged?.();
                        setNotice({ text: t('graph.linkAdded') });
                      })
                    }
                  >
                    {t('graph.inbox.createLink')}
                  </button>
                  <button
                    type="button"
                    onClick={() => {
                      const key = pairKey(entry.source, entry.target);
                      const next = setPairDismissed(dismissed, key, true);
                      props.onDismissed(next);
                      setNotice({ text: t('graph.dismissed'), undo: () => props.onDismissed(setPairDismissed(next, key, false)) });
                    }}
                  >
                    {t('graph.dismiss')}
                  </button>
                </li>
              ))}
            </ul>
            {more('suggested', inbox.suggested.length)}
          </section>
          <section aria-label={t('graph.inbox.missing')}>
            <h3>{t('graph.inbox.missing')}</h3>
            <ul>
              {inbox.missing.slice(0, limitOf('missing')).map((entry) => (
                <li key={entry.key}>
                  {entry.title} <span className="zq-count">{entry.referrers.length}</span>{' '}
                  <button
                    type="button"
                    data-action="create"
                    onClick={() =>
                      void createMissingItem(entry.title).then(async () => {
                        await props.onItemsChanged?.();
                        setNotice({ text: t('graph.itemCreated') });
                      })
                    }
                  >
                    {t('graph.inbox.createMissing')}
                  </button>
                </li>
              ))}
            </ul>
            {more('missing', inbox.missing.length)}
          </section>
          <section aria-label={t('graph.inbox.orphans')}>
            <h3>{t('graph.inbox.orphans')}</h3>
            <ul>
              {inbox.orphans.slice(0, limitOf('orphans')).map((entry) => (
                <li key={entry.id}>
                  <button type="button" onClick={() => onOpenItem(entry.id)}>
                    {entry.title}
                  </button>
                </li>
              ))}
            </ul>
            {more('orphans', inbox.orphans.length)}
          </section>
          <section aria-label={t('graph.inbox.hubs')}>
            <h3>{t('graph.inbox.hubs')}</h3>
            <ul>
              {inbox.hubs.map((entry) => (
                <li key={entry.id}>
                  <button type="button" onClick={() => onOpenItem(entry.id)}>
                    {entry.title}
                  </button>{' '}
                  <span className="zq-count">{entry.degree}</span>
                </li>
              ))}
            </ul>
          </section>
        </div>
      )}

      {lens === 'places' && places && (
        <GraphPlacesMap
          items={pins}
          selectedIds={placeSelection}
          onSelect={setPlaceSelection}
          onOpen={onOpenItem}
          onViewChange={(ids) => setPlacesInView(ids && new Set(ids))}
          height="min(60vh, 520px)"
        />
      )}
      {lens === 'places' && places && (
        <div className="zq-graph-lists">
          <label>
            <input
              type="checkbox"
              checked={placesPanel}
              onChange={(event) => {
                setPlacesPanel(event.target.checked);
                store.writePlacesPanel(event.target.checked);
              }}
            />
            {t('graph.placesPanel')}
          </label>
          {placesPanel && (
            <>
              <section aria-label={t('graph.places.placed')}>
                <h3>{t('graph.places.placed')}</h3>
                <ul>
                  {listedPlaces.slice(0, limitOf('placed')).map((entry) => (
                    <li key={entry.id} aria-current={placeSelection.includes(entry.id) || undefined}>
                      <button type="button" onClick={() => onOpenItem(entry.id)}>
                        {entry.title}
                      </button>{' '}
                      <span className="zq-related-why">{entry.label || `${entry.lat.toFixed(4)}, ${entry.lng.toFixed(4)}`}</span>
                    </li>
                  ))}
                </ul>
                {more('placed', listedPlaces.length)}
              </section>
              <section aria-label={t('graph.places.unplaced')}>
                <h3>{t('graph.places.unplaced')}</h3>
                <ul>
                  {places.unplacedContacts.slice(0, limitOf('unplaced')).map((entry) => (
                    <li key={entry.id}>
                      <button type="button" onClick={() => onOpenItem(entry.id)}>
                        {entry.title}
                      </button>{' '}
                      <span className="zq-related-why">{entry.address}</span>
                    </li>
                  ))}
                </ul>
                {more('unplaced', places.unplacedContacts.length)}
              </section>
            </>
          )}
        </div>
      )}
      <div className="zq-graph-notice" role="status" aria-live="polite">
        {notice?.text}
        {notice?.undo && (
          <button
            type="button"
            onClick={() => {
              notice.undo?.();
              setNotice(null);
            }}
          >
            {t('graph.undo')}
          </button>
        )}
      </div>
    </div>
  );
}


export default GraphWindow;
