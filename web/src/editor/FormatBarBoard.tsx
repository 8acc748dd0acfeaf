// The toolbar arrangement board: the bar with its end, the hidden buttons and (for the typing
// toolbar) the "+" and attach menus. Buttons are dragged between them or moved through their options
// menu; a refused move shows why and changes nothing.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useLayer } from '../ui/layerStack';
import { TYPING_TOOLBAR, isSeparatorKey, sameLayout, toolbarPartOf, type ToolbarLayout, type ToolbarModel, type ToolbarPlace, type ToolbarRefusal } from './toolbarLayout';
import type { LayoutUpdate } from './useToolbarLayout';
import './formatBarBoard.css';

export const BOARD_INTRO_MS = 1_200;
const DRAG_START_PX = 4;
/** The divider template of the hidden row; dragging it adds a new separator. */
const DIVIDER_TEMPLATE = '__divider';

export type BoardBar = { model: ToolbarModel; look: (key: string) => string; hiddenNote: string };
export type FormatBarBoardProps = {
  layout: ToolbarLayout;
  onUpdate: LayoutUpdate;
  position?: 'top' | 'bottom';
  onPositionChange?: (position: 'top' | 'bottom') => void;
  onEnter?: () => void;
  onLeave?: () => void;
  heading?: ReactNode;
  /** Given for a board other than the typing one. */
  bar?: BoardBar;
};

type Target = { place: ToolbarPlace; before: string | null };
type Drag = { key: string; x: number; y: number; moved: boolean; target: Target | null };

const canHover = () => {
  try {
    return globalThis.matchMedia?.('(hover: hover)').matches ?? true;
  } catch {
    return true;
  }
};

/** The label of a typing toolbar button. */
export function useTypingLook(): (key: string) => string {
  const { t, i18n } = useTranslation('editor');
  return (key) => {
    if (isSeparatorKey(key)) return t('toolbar.divider');
    return i18n.exists(`editor:slash.items.${key}`) ? t(`slash.items.${key}`) : t(`toolbar.items.${key}`);
  };
}

export function FormatBarBoard({ layout, onUpdate, position, onPositionChange, onEnter, onLeave, heading, bar }: FormatBarBoardProps) {
  const { t } = useTranslation('editor');
  const typingLook = useTypingLook();
  const model = bar?.model ?? TYPING_TOOLBAR;
  const look = bar?.look ?? typingLook;
  const typing = bar === undefined;
  const hover = canHover();
  const board = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [refusal, setRefusal] = useState<{ key: string; reason: ToolbarRefusal } | null>(null);
  const [menu, setMenu] = useState<{ key: string; anchor: HTMLElement } | null>(null);
  const [intro, setIntro] = useState(true);
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;

  useEffect(() => {
    const timer = setTimeout(() => setIntro(false), BOARD_INTRO_MS);
    return () => clearTimeout(timer);
  }, []);

  const refusalText = (key: string, reason: ToolbarRefusal) =>
    reason === 'menuNotAllowed' ? t('toolbar.refusal.menu', { item: look(key) }) : reason === 'attachNotAllowed' ? t('toolbar.refusal.attach') : t('toolbar.refusal.lastOnBar');

  const keyOf = (key: string) => (key === DIVIDER_TEMPLATE ? model.newSeparatorKey(layout) : key);

  /** Moves a key, or shows why it cannot go there. */
  const move = (key: string, target: Target) => {
    if (key === DIVIDER_TEMPLATE && target.place !== 'bar' && target.place !== 'end') return;
    const real = keyOf(key);
    const reason = model.refusalFor(layout, real, target.place);
    if (reason) {
      setRefusal({ key: real, reason });
      return;
    }
    setRefusal(null);
    onUpdate((current) => model.placeItem(current, real, target.place, target.before));
  };

  // The zone under the pointer and the place in it: the nearest entry, before or after it by the pointer's side of its middle.
  const targetAt = (key: string, x: number, y: number): Target | null => {
    const zone = document.elementFromPoint(x, y)?.closest<HTMLElement>('[data-zone]');
    if (!zone || !board.current?.contains(zone)) return null;
    const place = zone.dataset.zone as ToolbarPlace;
    if (key === DIVIDER_TEMPLATE && place !== 'bar' && place !== 'end') return null;
    const real = keyOf(key);
    const vertical = place === 'menu' || place === 'attachMenu';
    const rtl = getComputedStyle(zone).direction === 'rtl';
    let nearest: { key: string; after: boolean; distance: number } | null = null;
    for (const element of zone.querySelectorAll<HTMLElement>('[data-key]')) {
      const entry = element.dataset.key ?? '';
      if (entry === real) continue;
      const box = element.getBoundingClientRect();
      const middle = vertical ? box.top + box.height / 2 : box.left + box.width / 2;
      const distance = Math.hypot(x - (box.left + box.width / 2), y - (box.top + box.height / 2));
      const past = vertical ? y > middle : rtl ? x < middle : x > middle;
      if (!nearest || distance < nearest.distance) nearest = { key: entry, after: past, distance };
    }
    let before: string | null = null;
    if (nearest) {
      const list = layout[place].filter((entry) => entry !== real);
      before = nearest.after ? (list[list.indexOf(nearest.key) + 1] ?? null) : nearest.key;
    }
    if (place === 'menu' && zone.dataset.group !== model.item(real)?.group) before = null;
    const target = { place, before };
    if (model.refusalFor(layout, real, place) === null && sameLayout(model.placeItem(layout, real, place, before), layout)) return null;
    return target;
  };

  const onPointerDown = (key: string) => (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || !hover) return;
    setDrag({ key, x: event.clientX, y: event.clientY, moved: false, target: null });
  };

  useEffect(() => {
    if (!drag) return undefined;
    const onMove = (event: PointerEvent) => {
      const current = dragRef.current;
      if (!current) return;
      const moved = current.moved || Math.hypot(event.clientX - current.x, event.clientY - current.y) > DRAG_START_PX;
      if (!moved) return;
      const target = targetAt(current.key, event.clientX, event.clientY);
      const real = keyOf(current.key);
      const reason = target ? model.refusalFor(layout, real, target.place) : null;
      setRefusal(reason ? { key: real, reason } : null);
      setDrag({ ...current, moved, target });
    };
    const onUp = () => {
      const current = dragRef.current;
      setDrag(null);
      if (!current) return;
      if (current.moved) {
        if (current.target) move(current.key, current.target);
        else setRefusal(null);
      }
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
    };
    // The listeners read the drag through its ref; they are set up once per press.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [drag !== null, layout]);

  const openMenu = (key: string, anchor: HTMLElement) => {
    if (dragRef.current?.moved) return;
    if (isSeparatorKey(key)) return;
    setMenu((current) => (current?.key === key ? null : { key, anchor }));
  };

  const entry = (key: string, place: ToolbarPlace) => {
    const separator = isSeparatorKey(key) || key === DIVIDER_TEMPLATE;
    const dragging = drag?.moved === true && drag.key === key;
    const dropHere = drag?.moved && drag.target?.place === place && drag.target.before === key;
    return (
      <button
        key={key}
        type="button"
        data-key={key}
        className={`zq-board-entry${separator ? ' zq-board-separator' : ''}${dragging ? ' zq-dragging' : ''}${dropHere ? ' zq-drop-before' : ''}`}
        aria-label={key === DIVIDER_TEMPLATE ? t('toolbar.board.newDivider') : look(key)}
        aria-haspopup={isSeparatorKey(key) ? undefined : 'menu'}
        aria-expanded={menu?.key === key ? true : undefined}
        onPointerDown={onPointerDown(key)}
        onClick={(event) => openMenu(key, event.currentTarget)}
      >
        {separator ? <span className="zq-board-divider-mark" aria-hidden="true" /> : look(key)}
      </button>
    );
  };

  const zoneClass = (place: ToolbarPlace) => `zq-board-zone${drag?.moved && drag.target?.place === place ? ' zq-drop-target' : ''}${drag?.moved && drag.target?.place === place && drag.target.before === null ? ' zq-drop-end' : ''}`;
  const hiddenNote = layout.hidden.length > 0 ? (bar?.hiddenNote ?? t('toolbar.board.hiddenNote')) : hover ? t('toolbar.board.hiddenEmpty') : t('toolbar.board.hiddenEmptyTouch');
  const menuGroups = model.groups.filter((group) => layout.menu.some((key) => model.item(key)?.group === group));
  const dragging = drag?.moved === true;

  return (
    <div ref={board} className="zq-format-board" onPointerEnter={onEnter} onPointerLeave={onLeave} data-dragging={dragging ? '' : undefined}>
      {onPositionChange && position ? (
        <div className="zq-row" data-setting="formatBar.position">
          <div className="zq-row-text">
            <span>{t('toolbar.board.position')}</span>
            <p className="zq-hint">{t('toolbar.board.positionHint')}</p>
          </div>
          <div
            role="radiogroup"
            aria-label={t('toolbar.board.position')}
            className="zq-segmented"
            onKeyDown={(event) => {
              if (event.key.startsWith('Arrow')) {
                event.preventDefault();
                onPositionChange(position === 'top' ? 'bottom' : 'top');
              }
            }}
          >
            {(['top', 'bottom'] as const).map((value) => (
              <button key={value} type="button" role="radio" aria-checked={position === value} className={position === value ? 'zq-segment zq-selected' : 'zq-segment'} onClick={() => onPositionChange(value)}>
                {t(`toolbar.board.${value}`)}
              </button>
            ))}
          </div>
        </div>
      ) : null}
      {heading ? <h3 className="zq-board-heading">{heading}</h3> : null}
      <section className="zq-board-section">
        <h4>{t('toolbar.board.onBar')}</h4>
        <p className="zq-hint">{hover ? t('toolbar.board.dragHint') : t('toolbar.board.tapHint')}</p>
        {layout.end.length > 0 ? <p className="zq-board-end-label">{t('toolbar.board.alwaysVisible')}</p> : null}
        <div className={`zq-board-bar${!dragging ? ' zq-board-outline' : ''}`} data-intro={intro ? '' : undefined}>
          <div className={zoneClass('bar')} data-zone="bar">
            {layout.bar.map((key) => entry(key, 'bar'))}
          </div>
          <span className="zq-board-gap" />
          {typing && layout.menu.length > 0 ? (
            <span className="zq-board-plus" aria-hidden="true">
              +
            </span>
          ) : null}
          <span className="zq-board-bar-divider" aria-hidden="true" />
          <div className={`${zoneClass('end')}${layout.end.length === 0 ? ' zq-board-empty-end' : ''}`} data-zone="end">
            {layout.end.map((key) => entry(key, 'end'))}
          </div>
        </div>
      </section>
      <section className="zq-board-section">
        <h4>{t('toolbar.board.hidden')}</h4>
        <p className="zq-hint">{hiddenNote}</p>
        <div className={zoneClass('hidden')} data-zone="hidden">
          {entry(DIVIDER_TEMPLATE, 'hidden')}
          {layout.hidden.map((key) => entry(key, 'hidden'))}
        </div>
      </section>
      {typing ? (
        <section className="zq-board-section">
          <h4>{t('toolbar.board.inMenu')}</h4>
          {layout.menu.length === 0 ? <p className="zq-hint">{t('toolbar.board.menuEmpty')}</p> : null}
          <div className="zq-board-columns">
            {(menuGroups.length > 0 ? menuGroups : (['insert'] as const)).map((group) => (
              <div key={group} className="zq-board-column">
                <h5>{t(`toolbar.groups.${group}`)}</h5>
                <div className={zoneClass('menu')} data-zone="menu" data-group={group}>
                  {layout.menu.filter((key) => model.item(key)?.group === group).map((key) => entry(key, 'menu'))}
                </div>
                {group === 'blocks' || (group === menuGroups.at(-1) && !menuGroups.includes('blocks')) ? (
                  <div className="zq-board-attach">
                    <h5>{t('toolbar.board.inAttach')}</h5>
                    {layout.attachMenu.length === 0 ? <p className="zq-hint">{t('toolbar.board.attachEmpty')}</p> : null}
                    <div className={zoneClass('attachMenu')} data-zone="attachMenu">
                      {layout.attachMenu.map((key) => entry(key, 'attachMenu'))}
                    </div>
                  </div>
                ) : null}
              </div>
            ))}
          </div>
        </section>
      ) : null}
      <p className="zq-board-alert" role="alert">
        {refusal ? refusalText(refusal.key, refusal.reason) : ''}
      </p>
      {menu ? (
        <OptionsMenu
          itemKey={menu.key}
          anchor={menu.anchor}
          layout={layout}
          model={model}
          typing={typing}
          look={look}
          template={menu.key === DIVIDER_TEMPLATE}
          onClose={() => setMenu(null)}
          onStep={(step) => {
            setRefusal(null);
            onUpdate((current) => model.stepItem(current, menu.key, step));
          }}
          onPlace={(place) => move(menu.key, { place, before: null })}
        />
      ) : null}
    </div>
  );
}

type MenuRow = { id: string; label: string; disabled: boolean; checked?: boolean; note?: string; run: () => void };

function OptionsMenu(props: {
  itemKey: string;
  anchor: HTMLElement;
  layout: ToolbarLayout;
  model: ToolbarModel;
  typing: boolean;
  template: boolean;
  look: (key: string) => string;
  onClose: () => void;
  onStep: (step: -1 | 1) => void;
  onPlace: (place: ToolbarPlace) => void;
}) {
  const { itemKey, anchor, layout, model, typing, template, look, onClose, onStep, onPlace } = props;
  const { t } = useTranslation('editor');
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const layer = useLayer(true, onClose);
  const item = model.item(itemKey);
  const current = template ? null : toolbarPartOf(layout, itemKey);
  const home = model.homeOf(layout, itemKey);
  const rtl = getComputedStyle(anchor).direction === 'rtl';

  const rows: MenuRow[] = [];
  if (!template && home !== null && home !== 'hidden') {
    const vertical = home === 'menu' || home === 'attachMenu';
    // In a right-to-left layout the bar runs leftwards, so "left" is the next place.
    const steps: [string, -1 | 1][] = vertical ? [['moveUp', -1], ['moveDown', 1]] : [['moveLeft', rtl ? 1 : -1], ['moveRight', rtl ? -1 : 1]];
    for (const [label, step] of steps) rows.push({ id: label, label: t(`toolbar.options.${label}`), disabled: !model.canStep(layout, itemKey, step), run: () => onStep(step) });
  }
  const places: ToolbarPlace[] = template ? ['bar'] : typing ? ['bar', 'menu', ...(item?.attachAllowed ? (['attachMenu'] as const) : []), 'hidden'] : ['bar', 'hidden'];
  for (const target of places) {
    const blocked = target === 'menu' && item?.menuAllowed === false;
    rows.push({
      id: target,
      label: t(`toolbar.options.${target}`),
      disabled: blocked,
      checked: current === target,
      ...(blocked ? { note: itemKey === 'audio' ? t('toolbar.options.showsRecording') : t('toolbar.options.opensPanel') } : {}),
      run: () => onPlace(target),
    });
  }
  const enabled = rows.map((row, index) => (row.disabled ? -1 : index)).filter((index) => index !== -1);
  const [active, setActive] = useState(() => enabled[0] ?? -1);

  useLayoutEffect(() => {
    const box = anchor.getBoundingClientRect();
    const height = panel.current?.getBoundingClientRect().height ?? 0;
    const below = box.bottom + 4 + height <= window.innerHeight;
    setPlace({ top: below ? box.bottom + 4 : Math.max(4, box.top - 4 - height), left: Math.min(box.left, window.innerWidth - (panel.current?.getBoundingClientRect().width ?? 0) - 4) });
  }, [anchor]);
  useEffect(() => {
    panel.current?.querySelector<HTMLElement>(`[data-row="${active}"]`)?.focus();
  }, [active, place]);
  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (panel.current?.contains(target) || anchor.contains(target))) return;
      if (layer.isTop()) onClose();
    };
    document.addEventListener('pointerdown', onPress, true);
    return () => document.removeEventListener('pointerdown', onPress, true);
  }, [anchor, layer, onClose]);

  const onKeyDown = (event: ReactKeyboardEvent) => {
    const at = enabled.indexOf(active);
    let next: number | undefined;
    if (event.key === 'ArrowDown' || event.key === 'ArrowRight') next = enabled[(at + 1) % enabled.length];
    else if (event.key === 'ArrowUp' || event.key === 'ArrowLeft') next = enabled[(at - 1 + enabled.length) % enabled.length];
    else if (event.key === 'Home') next = enabled[0];
    else if (event.key === 'End') next = enabled.at(-1);
    else if (event.key === 'Tab') {
      event.preventDefault();
      onClose();
      anchor.focus();
      return;
    }
    if (next !== undefined) {
      event.preventDefault();
      setActive(next);
    }
  };

  return (
    <div
      ref={panel}
      role="menu"
      aria-label={t('toolbar.options.label', { item: template ? t('toolbar.board.newDivider') : look(itemKey) })}
      className="zq-menu zq-board-options"
      style={place ? { position: 'fixed', top: place.top, left: place.left } : { position: 'fixed', visibility: 'hidden' }}
      onKeyDown={onKeyDown}
      onBlur={(event) => {
        const next = event.relatedTarget as Node | null;
        if (next && !panel.current?.contains(next) && !anchor.contains(next)) onClose();
      }}
    >
      {rows.map((row, index) => (
        <button
          key={row.id}
          type="button"
          role={row.checked === undefined ? 'menuitem' : 'menuitemradio'}
          aria-checked={row.checked}
          aria-disabled={row.disabled || undefined}
          data-row={index}
          data-option={row.id}
          tabIndex={index === active ? 0 : -1}
          className="zq-menu-item"
          onClick={() => {
            if (row.disabled) return;
            onClose();
            row.run();
          }}
        >
          <span>{row.label}</span>
          {row.note ? <span className="zq-hint"> {row.note}</span> : null}
          {row.checked ? <span aria-hidden="true"> ✓</span> : null}
        </button>
      ))}
    </div>
  );
}
