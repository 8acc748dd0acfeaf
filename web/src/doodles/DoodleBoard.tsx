// A doodle with its toolbar: the one board behind the item, the inline note block and the full
// screen dialog. The host owns the document and its history; the board reports each change as
// one step and asks the host to undo, redo or open full screen.
import { ArrowClockwise, ArrowCounterClockwise, ArrowsOut, Eraser, PaintBucket, PencilSimple, Question, SlidersHorizontal, Trash } from '@phosphor-icons/react';
import { useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../ui/Modal';
import { Popover } from '../ui/Popover';
import { DEFAULT_STYLE, EASING_NAMES, INK_COLORS, PAPER_COLORS, type DoodleDoc, type PenStyle } from './doodleDoc';
import { DoodleSurface } from './DoodleSurface';
import { resetPenStyle, setPen, setTool, usePen } from './penStore';
import './doodles.css';

export type BoardPlace = 'item' | 'block' | 'full';

export type BoardProps = {
  doc: DoodleDoc;
  height: number;
  editable: boolean;
  place: BoardPlace;
  canUndo: boolean;
  canRedo: boolean;
  onChange(doc: DoodleDoc): void;
  onUndo(): void;
  onRedo(): void;
  /** Absent where full screen is not offered (in full screen itself). */
  onFullScreen?(): void;
  /** An inline block that does not draw here (touch-only devices): only the full-screen button shows. */
  fullScreenOnly?: boolean;
};

function ToolButton({ label, active, disabled, onClick, children, buttonRef }: { label: string; active?: boolean; disabled?: boolean; onClick(): void; children: ReactNode; buttonRef?: React.Ref<HTMLButtonElement> }) {
  return (
    <button ref={buttonRef} type="button" className="zq-doodle-tool" aria-label={label} title={label} aria-pressed={active} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

function Swatches({ colors, value, onPick, label }: { colors: readonly (readonly [string, string | null])[]; value: string | null; onPick(color: string | null): void; label: string }) {
  const { t } = useTranslation('editor');
  return (
    <div className="zq-doodle-swatches" role="radiogroup" aria-label={label}>
      {colors.map(([name, color]) => (
        <button
          key={name}
          type="button"
          role="radio"
          aria-checked={value === color}
          aria-label={t(`doodle.colors.${name}`)}
          title={t(`doodle.colors.${name}`)}
          className={`zq-doodle-swatch${color === null ? ' zq-doodle-swatch-none' : ''}`}
          style={color ? { background: color } : undefined}
          onClick={() => onPick(color)}
        />
      ))}
    </div>
  );
}

const CURVE_WORDS: Record<string, string> = { Quad: 'quadratic', Cubic: 'cubic', Quart: 'quartic', Quint: 'quintic', Sine: 'sine', Expo: 'exponential' };

function EasingSelect({ value, label, onChange }: { value: string; label: string; onChange(value: string): void }) {
  const { t } = useTranslation('editor');
  const name = (easing: string) => {
    const match = /^ease(InOut|In|Out)(\w+)$/.exec(easing);
    if (!match) return t('doodle.easing.linear');
    const kind = match[1] === 'InOut' ? 'inOut' : match[1] === 'In' ? 'in' : 'out';
    return t(`doodle.easing.${kind}`, { curve: t(`doodle.curves.${CURVE_WORDS[match[2]!]}`) });
  };
  return (
    <label className="zq-doodle-field">
      <span>{label}</span>
      <select value={value} onChange={(event) => onChange(event.target.value)}>
        {EASING_NAMES.map((easing) => <option key={easing} value={easing}>{name(easing)}</option>)}
      </select>
    </label>
  );
}

function Slider({ label, value, min, max, step, onChange }: { label: string; value: number; min: number; max: number; step: number; onChange(value: number): void }) {
  return (
    <label className="zq-doodle-field">
      <span>{label}</span>
      <input type="range" min={min} max={max} step={step} value={value} onChange={(event) => onChange(Number(event.target.value))} />
      <output>{step < 1 ? value.toFixed(2) : value}</output>
    </label>
  );
}

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange(checked: boolean): void }) {
  return (
    <label className="zq-doodle-field zq-doodle-switch">
      <span>{label}</span>
      <input type="checkbox" role="switch" checked={checked} onChange={(event) => onChange(event.target.checked)} />
    </label>
  );
}

/** The pen settings: the doodle's style (kept as the pen too) and the ink colours. */
export function DoodleSettings({ style, onStyle }: { style: PenStyle; onStyle(style: PenStyle): void }) {
  const { t } = useTranslation('editor');
  const pen = usePen();
  const set = (change: Partial<PenStyle>) => onStyle({ ...style, ...change });
  const end = (side: 'Start' | 'End') => {
    const taper = style[`taper${side}`];
    return (
      <fieldset className="zq-doodle-group">
        <legend>{t(side === 'Start' ? 'doodle.start' : 'doodle.end')}</legend>
        <Slider label={t(`doodle.taper${side}`)} value={taper} min={0} max={100} step={1} onChange={(value) => set({ [`taper${side}`]: value })} />
        {taper > 0
          ? <EasingSelect label={t(`doodle.easing${side}`)} value={style[`easing${side}`]} onChange={(value) => set({ [`easing${side}`]: value })} />
          : <Switch label={t(`doodle.cap${side}`)} checked={style[`cap${side}`]} onChange={(value) => set({ [`cap${side}`]: value })} />}
      </fieldset>
    );
  };
  return (
    <div className="zq-doodle-settings">
      <fieldset className="zq-doodle-group">
        <legend>{t('doodle.stroke')}</legend>
        <Slider label={t('doodle.size')} value={style.size} min={1} max={100} step={1} onChange={(size) => set({ size })} />
        <Slider label={t('doodle.thinning')} value={style.thinning} min={-0.99} max={0.99} step={0.01} onChange={(thinning) => set({ thinning })} />
        <Slider label={t('doodle.streamline')} value={style.streamline} min={0.01} max={0.99} step={0.01} onChange={(streamline) => set({ streamline })} />
        <Slider label={t('doodle.smoothing')} value={style.smoothing} min={0.01} max={0.99} step={0.01} onChange={(smoothing) => set({ smoothing })} />
        <EasingSelect label={t('doodle.easingLabel')} value={style.easing} onChange={(easing) => set({ easing })} />
      </fieldset>
      {end('Start')}
      {end('End')}
      <fieldset className="zq-doodle-group">
        <legend>{t('doodle.color')}</legend>
        <Switch label={t('doodle.fill')} checked={style.isFilled} onChange={(isFilled) => set({ isFilled })} />
        {style.isFilled && <Swatches label={t('doodle.fill')} colors={INK_COLORS} value={pen.fill} onPick={(fill) => setPen({ fill: fill ?? '#000000' })} />}
        <Slider label={t('doodle.outline')} value={style.strokeWidth} min={0} max={100} step={1} onChange={(strokeWidth) => set({ strokeWidth })} />
        {style.strokeWidth > 0 && <Swatches label={t('doodle.outline')} colors={INK_COLORS} value={pen.stroke} onPick={(stroke) => setPen({ stroke: stroke ?? '#000000' })} />}
      </fieldset>
      <button type="button" className="zq-doodle-reset" onClick={() => { resetPenStyle(); onStyle({ ...DEFAULT_STYLE }); }}>{t('doodle.reset')}</button>
    </div>
  );
}

export function DoodleHotkeys({ onClose }: { onClose(): void }) {
  const { t } = useTranslation('editor');
  const mac = /Mac|iPhone|iPad/.test(navigator.platform);
  const mod = mac ? '⌘' : 'Ctrl';
  const rows: [string, string][] = [
    [`${mod}+Z`, t('doodle.keys.undo')],
    [mac ? '⌘+Shift+Z' : 'Ctrl+Y', t('doodle.keys.redo')],
    [`${mod}+K`, t('doodle.keys.switcher')],
    ['?', t('doodle.keys.help')],
    ['Esc', t('doodle.keys.escape')],
  ];
  return (
    <Modal title={t('doodle.keys.title')} onClose={onClose} layer={1}>
      <table className="zq-doodle-keys"><tbody>{rows.map(([keys, what]) => <tr key={keys}><td><kbd>{keys}</kbd></td><td>{what}</td></tr>)}</tbody></table>
    </Modal>
  );
}

export function DoodleBoard({ doc, height, editable, place, canUndo, canRedo, onChange, onUndo, onRedo, onFullScreen, fullScreenOnly = false }: BoardProps) {
  const { t } = useTranslation('editor');
  const pen = usePen();
  const [popover, setPopover] = useState<'paper' | 'settings' | null>(null);
  const [help, setHelp] = useState(false);
  const paperButton = useRef<HTMLButtonElement | null>(null);
  const settingsButton = useRef<HTMLButtonElement | null>(null);
  const drawing = editable && !fullScreenOnly;
  const changeStyle = (style: PenStyle) => {
    setPen({ style });
    onChange({ ...doc, style });
  };
  const changePaper = (paper: string | null) => {
    setPen({ paper });
    onChange({ ...doc, paper });
  };
  const sidePanel = place === 'full' && pen.panel;

  const toolbar = fullScreenOnly ? (
    <div className="zq-doodle-toolbar">
      {onFullScreen && <ToolButton label={t('doodle.fullScreen')} onClick={onFullScreen}><ArrowsOut /></ToolButton>}
    </div>
  ) : (
    <div className="zq-doodle-toolbar" role="toolbar" aria-label={t('doodle.title')}>
      {editable && (
        <>
          <ToolButton label={t('doodle.pen')} active={pen.tool === 'draw'} onClick={() => setTool('draw')}><PencilSimple /></ToolButton>
          <ToolButton label={t('doodle.eraser')} active={pen.tool === 'erase'} onClick={() => setTool('erase')}><Eraser /></ToolButton>
        </>
      )}
      <ToolButton label={t('doodle.undo')} disabled={!editable || !canUndo} onClick={onUndo}><ArrowCounterClockwise /></ToolButton>
      <ToolButton label={t('doodle.redo')} disabled={!editable || !canRedo} onClick={onRedo}><ArrowClockwise /></ToolButton>
      <ToolButton label={t('doodle.clear')} disabled={!editable || doc.strokes.length === 0} onClick={() => onChange({ ...doc, strokes: [] })}><Trash /></ToolButton>
      <ToolButton label={t('doodle.paper')} disabled={!editable} buttonRef={paperButton} onClick={() => setPopover(popover === 'paper' ? null : 'paper')}><PaintBucket /></ToolButton>
      <ToolButton
        label={t('doodle.penSettings')}
        disabled={!editable}
        active={place === 'full' ? pen.panel : popover === 'settings'}
        buttonRef={settingsButton}
        onClick={() => (place === 'full' ? setPen({ panel: !pen.panel }) : setPopover(popover === 'settings' ? null : 'settings'))}
      >
        <SlidersHorizontal />
      </ToolButton>
      <ToolButton label={t('doodle.help')} onClick={() => setHelp(true)}><Question /></ToolButton>
      {onFullScreen && <ToolButton label={t('doodle.fullScreen')} onClick={onFullScreen}><ArrowsOut /></ToolButton>}
    </div>
  );

  return (
    <div className={`zq-doodle-board zq-doodle-${place}`} data-doodle-id={doc.id}>
      {toolbar}
      <div className="zq-doodle-stage">
        <DoodleSurface
          doc={doc}
          height={height}
          drawing={drawing}
          tool={pen.tool}
          fill={pen.fill}
          stroke={pen.stroke}
          pannable={place !== 'block'}
          showBorder={place !== 'block'}
          onChange={onChange}
          {...(!drawing && onFullScreen ? { onTap: onFullScreen } : {})}
        />
        {sidePanel && <aside className="zq-doodle-panel"><DoodleSettings style={doc.style} onStyle={changeStyle} /></aside>}
      </div>
      <Popover open={popover === 'paper'} anchorRef={paperButton} onClose={() => setPopover(null)} label={t('doodle.paper')} title={t('doodle.paper')}>
        <Swatches label={t('doodle.paper')} colors={PAPER_COLORS} value={doc.paper} onPick={changePaper} />
        <p className="zq-doodle-note">{t('doodle.noPaper')}</p>
      </Popover>
      <Popover open={popover === 'settings'} anchorRef={settingsButton} onClose={() => setPopover(null)} label={t('doodle.penSettings')} title={t('doodle.penSettings')}>
        <DoodleSettings style={doc.style} onStyle={changeStyle} />
      </Popover>
      {help && <DoodleHotkeys onClose={() => setHelp(false)} />}
    </div>
  );
}
