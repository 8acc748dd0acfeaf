// The effects module, loaded on the first play: one overlay canvas over the window, a frame loop
// that advances particles, and the drawing of every effect in the catalogue.
import { CHECKBOX_EFFECTS } from './catalogue';
import type { BoxRect, PlayEffectOptions } from './engineTypes';
import { playGeometry, type PlayGeometry } from './geometry';

/** How long the canvas stays after the last particle ended, so that a burst of ticks reuses it. */
export const CANVAS_LINGER_MS = 4000;
const MAX_PIXEL_RATIO = 2;
const MIN_FRAME_MS = 1;
const MAX_FRAME_MS = 40;
const SPEED = 0.5;
// Every drawing below lasts at most about 1.5 s of its own time (3 s at half speed), well inside
// the 4,500 ms the busy count is held even when frames come slowly.

export interface Palette {
  dark: boolean;
  accent: string;
  text: string;
  vivid: readonly string[];
}

export interface Particle {
  life: number;
  delay?: number;
  age?: number;
  x: number;
  y: number;
  vx?: number;
  vy?: number;
  rot?: number;
  spin?: number;
  size: number;
  color: string;
  gravity?: number;
  drag?: number;
  update?: (particle: Particle, progress: number, seconds: number) => void;
  draw: (context: CanvasRenderingContext2D, particle: Particle, progress: number, play: Play) => void;
  end?: (spawn: (particle: Particle) => void, particle: Particle) => void;
}

export interface Play extends PlayGeometry {
  mirror: boolean;
  palette: Palette;
  live: number;
  /** The effect clock when the play began. */
  began: number;
  onDone: (ownSeconds: number) => void;
}

interface Running {
  particle: Particle;
  play: Play;
}

const VIVID_LIGHT = ['#e11d48', '#f59e0b', '#10b981', '#3b82f6', '#8b5cf6', '#ec4899', '#14b8a6'];
const VIVID_DARK = ['#fb7185', '#fbbf24', '#34d399', '#60a5fa', '#a78bfa', '#f472b6', '#2dd4bf'];

function themePalette(): Palette {
  const root = document.documentElement;
  const dark = root.classList.contains('dark');
  const style = getComputedStyle(root);
  const rgb = (name: string, fallback: string) => {
    const value = style.getPropertyValue(name).trim();
    return /^\d+\s+\d+\s+\d+$/.test(value) ? `rgb(${value.split(/\s+/).join(',')})` : fallback;
  };
  return { dark, accent: rgb('--zq-accent', dark ? '#4a90d9' : '#1d4ed8'), text: rgb('--zq-text', dark ? '#d9d4cc' : '#1f1f1f'), vivid: dark ? VIVID_DARK : VIVID_LIGHT };
}

let canvas: HTMLCanvasElement | null = null;
let context: CanvasRenderingContext2D | null = null;
let ratio = 1;
let running: Running[] = [];
let frame: number | null = null;
let previous = 0;
let lingerTimer: ReturnType<typeof setTimeout> | null = null;
// The effects' own time: the clamped, half-speed frame gaps summed. A play's length on this clock
// is what its drawings decide; on the wall clock it stretches when frames come slower than 40 ms.
let effectClock = 0;

function sizeCanvas() {
  if (!canvas) return;
  ratio = Math.min(MAX_PIXEL_RATIO, window.devicePixelRatio || 1);
  canvas.width = Math.round(window.innerWidth * ratio);
  canvas.height = Math.round(window.innerHeight * ratio);
}

function ensureCanvas(): CanvasRenderingContext2D | null {
  if (lingerTimer !== null) {
    clearTimeout(lingerTimer);
    lingerTimer = null;
  }
  if (canvas && context) return context;
  try {
    const made = document.createElement('canvas');
    made.dataset.zqEffects = '';
    made.setAttribute('aria-hidden', 'true');
    made.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;pointer-events:none;z-index:2147483000';
    const drawing = made.getContext('2d');
    if (!drawing) return null;
    document.body.append(made);
    canvas = made;
    context = drawing;
    sizeCanvas();
    window.addEventListener('resize', sizeCanvas);
    return context;
  } catch (error) {
    console.warn('[effects] no canvas:', error);
    return null;
  }
}

function removeCanvas() {
  lingerTimer = null;
  window.removeEventListener('resize', sizeCanvas);
  canvas?.remove();
  canvas = null;
  context = null;
}

function finish(entry: Running) {
  entry.play.live -= 1;
  if (entry.play.live === 0) entry.play.onDone(effectClock - entry.play.began);
}

function step(now: number) {
  frame = null;
  const drawing = context;
  if (!drawing || !canvas) return;
  const seconds = (Math.min(MAX_FRAME_MS, Math.max(MIN_FRAME_MS, now - previous)) * SPEED) / 1000;
  previous = now;
  effectClock += seconds;
  drawing.setTransform(1, 0, 0, 1, 0, 0);
  drawing.clearRect(0, 0, canvas.width, canvas.height);
  const next: Running[] = [];
  const spawned: Running[] = [];
  for (const entry of running) {
    const { particle, play } = entry;
    try {
      if ((particle.delay ?? 0) > 0) {
        particle.delay = (particle.delay ?? 0) - seconds;
        next.push(entry);
        continue;
      }
      particle.age = (particle.age ?? 0) + seconds;
      const progress = Math.min(1, particle.age / particle.life);
      advance(particle, seconds);
      particle.update?.(particle, progress, seconds);
      drawing.setTransform(ratio, 0, 0, ratio, 0, 0);
      drawing.translate(play.originX, play.originY);
      drawing.scale(play.mirror ? -play.scale : play.scale, play.scale);
      drawing.globalAlpha = 1;
      particle.draw(drawing, particle, progress, play);
      if (progress < 1) {
        next.push(entry);
        continue;
      }
      particle.end?.((child) => {
        play.live += 1;
        spawned.push({ particle: child, play });
      }, particle);
      finish(entry);
    } catch (error) {
      // A particle that fails is dropped alone; the rest of the play goes on.
      console.warn('[effects] particle dropped:', error);
      finish(entry);
    }
  }
  running = [...next, ...spawned];
  if (running.length > 0) frame = requestAnimationFrame(step);
  else {
    drawing.setTransform(1, 0, 0, 1, 0, 0);
    drawing.clearRect(0, 0, canvas.width, canvas.height);
    lingerTimer = setTimeout(removeCanvas, CANVAS_LINGER_MS);
  }
}

function advance(particle: Particle, seconds: number) {
  const drag = particle.drag ?? 0;
  if (particle.vx !== undefined || particle.vy !== undefined) {
    particle.vy = (particle.vy ?? 0) + (particle.gravity ?? 0) * seconds;
    if (drag > 0) {
      const keep = Math.max(0, 1 - drag * seconds);
      particle.vx = (particle.vx ?? 0) * keep;
      particle.vy *= keep;
    }
    particle.x += (particle.vx ?? 0) * seconds;
    particle.y += particle.vy * seconds;
  }
  if (particle.spin) particle.rot = (particle.rot ?? 0) + particle.spin * seconds;
}

/** Plays effect `id` over the box; `onDone` follows the play's last particle, or comes at once when nothing can be drawn. */
export function playCheckboxEffect(id: string, box: BoxRect, options: PlayEffectOptions): void {
  const onDone = options.onDone ?? (() => {});
  const drawing = ensureCanvas();
  if (!drawing) return onDone(0);
  const geometry = playGeometry({ width: window.innerWidth, height: window.innerHeight }, box, options);
  const play: Play = { ...geometry, mirror: options.rtl === true, palette: themePalette(), live: 0, began: effectClock, onDone };
  let particles: Particle[] = [];
  try {
    particles = (RECIPES[id] ?? RECIPES.confetti ?? (() => []))(play);
  } catch (error) {
    console.warn('[effects] effect failed:', id, error);
  }
  if (particles.length === 0) {
    if (running.length === 0 && lingerTimer === null) lingerTimer = setTimeout(removeCanvas, CANVAS_LINGER_MS);
    return onDone(0);
  }
  play.live = particles.length;
  running.push(...particles.map((particle) => ({ particle, play })));
  if (frame === null) {
    previous = performance.now();
    frame = requestAnimationFrame(step);
  }
}

// ---- Drawing --------------------------------------------------------------------------------

const TAU = Math.PI * 2;
const rand = (low: number, high: number) => low + Math.random() * (high - low);
const pick = <T,>(list: readonly T[]): T => list[Math.floor(Math.random() * list.length)] as T;
const fade = (progress: number) => (progress < 0.7 ? 1 : 1 - (progress - 0.7) / 0.3);
const popIn = (progress: number) => (progress < 0.15 ? progress / 0.15 : 1);

type Shape = 'rect' | 'circle' | 'star' | 'heart' | 'ring' | 'spark' | 'triangle' | 'diamond' | 'square' | string;

function path(drawing: CanvasRenderingContext2D, shape: Shape, size: number, color: string, play: Play) {
  drawing.fillStyle = color;
  drawing.strokeStyle = color;
  switch (shape) {
    case 'rect':
      drawing.fillRect(-size / 2, -size / 4, size, size / 2);
      return;
    case 'square':
      drawing.fillRect(-size / 2, -size / 2, size, size);
      return;
    case 'circle':
      drawing.beginPath();
      drawing.arc(0, 0, size / 2, 0, TAU);
      drawing.fill();
      return;
    case 'ring':
      drawing.lineWidth = Math.max(1, size / 8);
      drawing.beginPath();
      drawing.arc(0, 0, size / 2, 0, TAU);
      drawing.stroke();
      return;
    case 'spark':
      drawing.lineWidth = Math.max(1, size / 6);
      drawing.lineCap = 'round';
      drawing.beginPath();
      drawing.moveTo(-size / 2, 0);
      drawing.lineTo(size / 2, 0);
      drawing.stroke();
      return;
    case 'triangle':
      drawing.beginPath();
      drawing.moveTo(0, -size / 2);
      drawing.lineTo(size / 2, size / 2);
      drawing.lineTo(-size / 2, size / 2);
      drawing.closePath();
      drawing.fill();
      return;
    case 'diamond':
      drawing.beginPath();
      drawing.moveTo(0, -size / 2);
      drawing.lineTo(size / 3, 0);
      drawing.lineTo(0, size / 2);
      drawing.lineTo(-size / 3, 0);
      drawing.closePath();
      drawing.fill();
      return;
    case 'star': {
      drawing.beginPath();
      for (let point = 0; point < 10; point += 1) {
        const radius = point % 2 === 0 ? size / 2 : size / 5;
        const angle = (point * Math.PI) / 5 - Math.PI / 2;
        drawing.lineTo(Math.cos(angle) * radius, Math.sin(angle) * radius);
      }
      drawing.closePath();
      drawing.fill();
      return;
    }
    case 'heart': {
      const s = size / 2;
      drawing.beginPath();
      drawing.moveTo(0, s * 0.6);
      drawing.bezierCurveTo(-s * 1.2, -s * 0.2, -s * 0.5, -s * 1.1, 0, -s * 0.4);
      drawing.bezierCurveTo(s * 0.5, -s * 1.1, s * 1.2, -s * 0.2, 0, s * 0.6);
      drawing.fill();
      return;
    }
    default:
      // Any other shape is a character or a word, flipped back in right-to-left rows so it stays readable.
      if (play.mirror) drawing.scale(-1, 1);
      drawing.font = `700 ${size}px system-ui, sans-serif`;
      drawing.textAlign = 'center';
      drawing.textBaseline = 'middle';
      drawing.fillText(shape, 0, 0);
  }
}

function drawShape(shape: Shape, alpha: (progress: number) => number = fade, grow: (progress: number) => number = () => 1) {
  return (drawing: CanvasRenderingContext2D, particle: Particle, progress: number, play: Play) => {
    drawing.translate(particle.x, particle.y);
    if (particle.rot) drawing.rotate(particle.rot);
    drawing.globalAlpha = Math.max(0, Math.min(1, alpha(progress)));
    path(drawing, shape, particle.size * grow(progress), particle.color, play);
  };
}

type PaletteName = 'vivid' | 'accent' | 'gold' | 'fire' | 'ice' | 'green' | 'pink' | 'purple' | 'mono' | 'neon' | 'earth' | 'red' | 'blue' | 'sakura' | 'ink';

function colours(name: PaletteName, palette: Palette): readonly string[] {
  switch (name) {
    case 'vivid': return palette.vivid;
    case 'accent': return [palette.accent, palette.accent, palette.dark ? '#ffffff' : '#0f172a'];
    case 'gold': return ['#f59e0b', '#fbbf24', '#fde68a', '#d97706'];
    case 'fire': return ['#ef4444', '#f97316', '#f59e0b', '#fde047'];
    case 'ice': return ['#67e8f9', '#a5f3fc', '#e0f2fe', '#38bdf8'];
    case 'green': return ['#22c55e', '#4ade80', '#15803d', '#a3e635'];
    case 'pink': return ['#ec4899', '#f472b6', '#fb7185', '#fda4af'];
    case 'purple': return ['#8b5cf6', '#a78bfa', '#6d28d9', '#c4b5fd'];
    case 'mono': return [palette.text];
    case 'neon': return ['#22d3ee', '#e879f9', '#a3e635', '#facc15'];
    case 'earth': return ['#a16207', '#78716c', '#65a30d', '#b45309'];
    case 'red': return ['#dc2626', '#b91c1c', '#f87171'];
    case 'blue': return ['#2563eb', '#3b82f6', '#60a5fa', '#93c5fd'];
    case 'sakura': return ['#fbcfe8', '#f9a8d4', '#fce7f3', '#f472b6'];
    case 'ink': return palette.dark ? ['#e5e7eb', '#9ca3af'] : ['#111827', '#374151'];
  }
}

interface Look {
  shapes: readonly Shape[];
  palette: PaletteName;
  count?: number;
  size?: number;
}

type Recipe = (play: Play) => Particle[];

// Motion families: each gives a set of particles around the origin (the box's centre), with +x
// pointing along the row towards its text.
const families = {
  burst: (look: Look): Recipe => (play) =>
    Array.from({ length: look.count ?? 26 }, () => {
      const angle = rand(0, TAU);
      const speed = rand(80, 240);
      return { life: rand(0.8, 1.3), x: 0, y: 0, vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed - 60, gravity: 260, drag: 1.4, rot: rand(0, TAU), spin: rand(-8, 8), size: (look.size ?? 7) * rand(0.7, 1.2), color: pick(colours(look.palette, play.palette)), draw: drawShape(pick(look.shapes)) };
    }),
  fountain: (look: Look): Recipe => (play) =>
    Array.from({ length: look.count ?? 20 }, (_, index) => ({ life: rand(0.8, 1.2), delay: index * 0.01, x: 0, y: 0, vx: rand(-60, 140), vy: rand(-320, -200), gravity: 520, rot: rand(0, TAU), spin: rand(-6, 6), size: (look.size ?? 8) * rand(0.8, 1.2), color: pick(colours(look.palette, play.palette)), draw: drawShape(pick(look.shapes)) })),
  rise: (look: Look): Recipe => (play) =>
    Array.from({ length: look.count ?? 9 }, (_, index) => ({ life: rand(0.9, 1.2), delay: index * 0.02, x: rand(0, play.rowWidth * 0.8), y: 0, vx: rand(-12, 12), vy: rand(-90, -55), size: (look.size ?? 14) * rand(0.8, 1.2), color: pick(colours(look.palette, play.palette)), update: (particle, progress) => (particle.x += Math.sin(progress * 9) * 0.4), draw: drawShape(pick(look.shapes), (progress) => fade(progress) * popIn(progress)) })),
  rain: (look: Look): Recipe => (play) =>
    Array.from({ length: look.count ?? 16 }, (_, index) => ({ life: rand(0.9, 1.2), delay: index * 0.015, x: rand(-10, play.rowWidth), y: rand(-70, -40), vx: rand(-15, 15), vy: rand(40, 90), rot: rand(0, TAU), spin: rand(-2, 2), size: (look.size ?? 9) * rand(0.7, 1.2), color: pick(colours(look.palette, play.palette)), draw: drawShape(pick(look.shapes)) })),
  ring: (look: Look): Recipe => (play) =>
    Array.from({ length: look.count ?? 3 }, (_, index) => ({ life: 1, delay: index * 0.12, x: 0, y: 0, size: 10, color: pick(colours(look.palette, play.palette)), draw: drawShape('ring', (progress) => 1 - progress, (progress) => 1 + progress * (look.size ?? 6)) })),
  orbit: (look: Look): Recipe => (play) =>
    Array.from({ length: look.count ?? 6 }, (_, index) => {
      const phase = (index / (look.count ?? 6)) * TAU;
      return { life: 1.4, x: 0, y: 0, size: (look.size ?? 7), color: pick(colours(look.palette, play.palette)), update: (particle, progress) => {
        const radius = 14 + progress * 22;
        particle.x = Math.cos(phase + progress * TAU * 1.5) * radius;
        particle.y = Math.sin(phase + progress * TAU * 1.5) * radius * 0.6;
      }, draw: drawShape(pick(look.shapes)) };
    }),
  sweep: (look: Look): Recipe => (play) => {
    const trail: Particle[] = Array.from({ length: look.count ?? 8 }, (_, index) => ({ life: 0.6, delay: 0.1 + index * 0.09, x: 0, y: 0, size: (look.size ?? 14) * 0.35, color: pick(colours(look.palette, play.palette)), update: (particle, progress) => {
      particle.x = (0.1 + index / (look.count ?? 8)) * play.rowWidth;
      particle.y = -progress * 10;
    }, draw: drawShape('circle', (progress) => 0.6 * (1 - progress)) }));
    const mover: Particle = { life: 1.3, x: 0, y: 0, size: look.size ?? 16, color: pick(colours(look.palette, play.palette)), update: (particle, progress) => {
      particle.x = -8 + progress * (play.rowWidth + 8);
      particle.y = Math.sin(progress * Math.PI * 2) * 3;
    }, draw: drawShape(look.shapes[0] ?? 'circle', (progress) => (progress > 0.85 ? (1 - progress) / 0.15 : 1)) };
    return [mover, ...trail];
  },
  stroke: (look: Look): Recipe => (play) => [
    { life: 1.2, x: 0, y: 0, size: look.size ?? 6, color: pick(colours(look.palette, play.palette)), draw: (drawing, particle, progress) => {
      const reach = play.textOffset + (play.rowWidth - play.textOffset) * Math.min(1, progress * 2.2);
      drawing.globalAlpha = fade(progress) * 0.8;
      drawing.strokeStyle = particle.color;
      drawing.lineWidth = particle.size;
      drawing.lineCap = 'round';
      drawing.beginPath();
      drawing.moveTo(play.textOffset - 4, 0);
      const wobble = look.shapes[0] === 'zigzag' ? 5 : look.shapes[0] === 'wave' ? 3 : 0;
      for (let x = play.textOffset; x <= reach; x += 6) drawing.lineTo(x, wobble * Math.sin(x / 4) * (look.shapes[0] === 'zigzag' ? Math.sign(Math.sin(x / 3)) : 1));
      drawing.stroke();
    } },
    ...families.burst({ ...look, count: 6, shapes: ['spark'], size: 5 })(play).map((particle) => ({ ...particle, delay: 0.2, life: Math.min(particle.life, 1), x: play.rowWidth * 0.9 })),
  ],
  word: (text: string, look: Look): Recipe => (play) => [
    { life: 1.3, x: Math.min(play.rowWidth * 0.5, 40), y: -18, rot: rand(-0.15, 0.15), size: look.size ?? 18, color: pick(colours(look.palette, play.palette)), draw: drawShape(text, fade, (progress) => (progress < 0.12 ? 0.4 + (progress / 0.12) * 0.8 : progress < 0.2 ? 1.2 - ((progress - 0.12) / 0.08) * 0.2 : 1)) },
    ...families.burst({ ...look, count: 12, shapes: look.shapes, size: 6 })(play),
  ],
  firework: (look: Look): Recipe => (play) =>
    Array.from({ length: look.count ?? 3 }, (_, index) => ({ life: 0.55, delay: index * 0.08, x: rand(0, play.rowWidth * 0.7), y: 0, vx: 0, vy: -200, size: 4, color: pick(colours(look.palette, play.palette)), draw: drawShape('circle'), end: (spawn, shell) => {
      for (let spark = 0; spark < 18; spark += 1) {
        const angle = (spark / 18) * TAU;
        spawn({ life: 0.65, x: shell.x, y: shell.y, vx: Math.cos(angle) * 110, vy: Math.sin(angle) * 110, gravity: 120, drag: 1.6, size: 4, color: shell.color, draw: drawShape(pick(look.shapes)) });
      }
    } })),
  glow: (look: Look): Recipe => (play) => [
    { life: 1.4, x: 0, y: 0, size: look.size ?? 40, color: pick(colours(look.palette, play.palette)), draw: (drawing, particle, progress) => {
      const radius = particle.size * (0.4 + progress);
      const gradient = drawing.createRadialGradient(0, 0, 0, 0, 0, radius);
      gradient.addColorStop(0, particle.color);
      gradient.addColorStop(1, 'rgba(0,0,0,0)');
      drawing.globalAlpha = 1 - progress;
      drawing.fillStyle = gradient;
      drawing.beginPath();
      drawing.arc(0, 0, radius, 0, TAU);
      drawing.fill();
    } },
    ...families.burst({ ...look, count: look.count ?? 14 })(play),
  ],
};

const { burst, fountain, rise, rain, ring, orbit, sweep, stroke, word, firework, glow } = families;
const both = (...recipes: Recipe[]): Recipe => (play) => recipes.flatMap((recipe) => recipe(play));

// One drawing per effect id.
const RECIPES: Record<string, Recipe> = {
  // celebration
  confetti: burst({ shapes: ['rect', 'square', 'circle'], palette: 'vivid', count: 34 }),
  fireworks: firework({ shapes: ['circle', 'spark'], palette: 'vivid' }),
  sparkles: burst({ shapes: ['star', '✦'], palette: 'gold', count: 18, size: 9 }),
  popper: fountain({ shapes: ['rect', 'spark', 'circle'], palette: 'vivid', count: 28 }),
  balloons: rise({ shapes: ['circle'], palette: 'vivid', count: 6, size: 18 }),
  hearts: rise({ shapes: ['heart'], palette: 'pink' }),
  crown: both(word('♛', { shapes: ['star'], palette: 'gold', size: 26 })),
  curtain: both(rain({ shapes: ['rect'], palette: 'red', count: 14, size: 14 }), word('★', { shapes: ['star'], palette: 'gold' })),
  ribbon: stroke({ shapes: ['wave'], palette: 'vivid', size: 7 }),
  candyCane: both(sweep({ shapes: ['✻'], palette: 'red', size: 16 }), burst({ shapes: ['spark'], palette: 'red', count: 10 })),
  fairyLights: orbit({ shapes: ['circle'], palette: 'gold', count: 10, size: 5 }),
  pattyFlip: fountain({ shapes: ['circle'], palette: 'earth', count: 3, size: 18 }),
  // art & office
  highlight: stroke({ shapes: ['line'], palette: 'gold', size: 14 }),
  scribble: stroke({ shapes: ['zigzag'], palette: 'ink', size: 3 }),
  stamp: word('✓', { shapes: ['ring'], palette: 'red', size: 30 }),
  wax: both(glow({ shapes: ['circle'], palette: 'red', size: 22, count: 4 }), word('✶', { shapes: ['circle'], palette: 'red' })),
  tape: stroke({ shapes: ['line'], palette: 'earth', size: 12 }),
  chalk: both(stroke({ shapes: ['zigzag'], palette: 'mono', size: 3 }), burst({ shapes: ['circle'], palette: 'mono', count: 12, size: 3 })),
  splatter: burst({ shapes: ['circle'], palette: 'vivid', count: 22, size: 9 }),
  plane: sweep({ shapes: ['✈'], palette: 'accent', size: 16 }),
  crane: sweep({ shapes: ['◭'], palette: 'pink', size: 16 }),
  kaleidoscope: orbit({ shapes: ['diamond', 'triangle'], palette: 'vivid', count: 12, size: 9 }),
  vaultLock: both(ring({ shapes: ['ring'], palette: 'accent', count: 2 }), word('🔒︎', { shapes: ['spark'], palette: 'accent', size: 16 })),
  // science & space
  dna: orbit({ shapes: ['circle'], palette: 'blue', count: 12, size: 5 }),
  prism: both(stroke({ shapes: ['line'], palette: 'vivid', size: 4 }), burst({ shapes: ['triangle'], palette: 'vivid', count: 8 })),
  orbit: orbit({ shapes: ['circle'], palette: 'accent', count: 3, size: 7 }),
  blackhole: both(glow({ shapes: ['circle'], palette: 'purple', size: 30, count: 0 }), orbit({ shapes: ['spark'], palette: 'purple', count: 10 })),
  eventHorizon: both(ring({ shapes: ['ring'], palette: 'purple', count: 4, size: 5 }), orbit({ shapes: ['circle'], palette: 'gold', count: 8, size: 3 })),
  supernova: firework({ shapes: ['star', 'circle'], palette: 'fire', count: 1 }),
  eclipse: both(glow({ shapes: ['circle'], palette: 'gold', size: 34, count: 6 }), word('●', { shapes: ['circle'], palette: 'ink', size: 26 })),
  constellation: burst({ shapes: ['✦', 'star'], palette: 'ice', count: 10, size: 8 }),
  rocket: sweep({ shapes: ['🚀︎'], palette: 'fire', size: 16 }),
  radar: ring({ shapes: ['ring'], palette: 'green', count: 4, size: 5 }),
  heartbeat: stroke({ shapes: ['zigzag'], palette: 'red', size: 3 }),
  foam: rise({ shapes: ['ring', 'circle'], palette: 'ice', count: 14, size: 8 }),
  // music & audio
  music: rise({ shapes: ['♪', '♫', '♩'], palette: 'accent', size: 16 }),
  vinyl: both(orbit({ shapes: ['ring'], palette: 'ink', count: 3, size: 12 }), rise({ shapes: ['♪'], palette: 'accent', count: 4 })),
  wave: stroke({ shapes: ['wave'], palette: 'blue', size: 4 }),
  chime: ring({ shapes: ['ring'], palette: 'gold', count: 3, size: 4 }),
  bass: ring({ shapes: ['ring'], palette: 'purple', count: 5, size: 7 }),
  neonEqualizer: fountain({ shapes: ['rect'], palette: 'neon', count: 16, size: 9 }),
  guitarShred: both(stroke({ shapes: ['zigzag'], palette: 'fire', size: 3 }), rise({ shapes: ['♬'], palette: 'fire', count: 4 })),
  retroCassette: both(sweep({ shapes: ['▭'], palette: 'neon', size: 18 }), rise({ shapes: ['♪'], palette: 'neon', count: 3 })),
  boombox: both(ring({ shapes: ['ring'], palette: 'neon', count: 3 }), rise({ shapes: ['♫', '♪'], palette: 'vivid', count: 6 })),
  // games & sports
  pac: sweep({ shapes: ['ᗧ'], palette: 'gold', size: 18 }),
  coin: fountain({ shapes: ['●', 'circle'], palette: 'gold', count: 6, size: 12 }),
  pinball: both(sweep({ shapes: ['circle'], palette: 'mono', size: 10 }), burst({ shapes: ['star'], palette: 'neon', count: 8 })),
  dice: fountain({ shapes: ['⚀', '⚁', '⚂', '⚃', '⚄', '⚅'], palette: 'ink', count: 2, size: 20 }),
  levelup: word('LEVEL UP', { shapes: ['star'], palette: 'gold', size: 14 }),
  pixel: burst({ shapes: ['square'], palette: 'neon', count: 24, size: 6 }),
  bowling: both(sweep({ shapes: ['circle'], palette: 'ink', size: 12 }), burst({ shapes: ['▮'], palette: 'mono', count: 6 })),
  bullseye: ring({ shapes: ['ring'], palette: 'red', count: 4, size: 3 }),
  trophy: both(word('🏆︎', { shapes: ['star'], palette: 'gold', size: 24 })),
  boomerang: orbit({ shapes: ['⟨'], palette: 'earth', count: 1, size: 18 }),
  triforce: word('▲', { shapes: ['triangle'], palette: 'gold', size: 24 }),
  rupee: fountain({ shapes: ['diamond'], palette: 'green', count: 8, size: 12 }),
  heartContainer: word('♥', { shapes: ['heart'], palette: 'red', size: 26 }),
  fairy: orbit({ shapes: ['circle', '✧'], palette: 'pink', count: 5, size: 6 }),
  shrineBeam: both(stroke({ shapes: ['line'], palette: 'ice', size: 5 }), rise({ shapes: ['spark'], palette: 'ice', count: 8 })),
  masterSword: both(word('⚔', { shapes: ['spark'], palette: 'blue', size: 22 })),
  korokLeaf: rain({ shapes: ['❦'], palette: 'green', count: 8, size: 14 }),
  majoraMask: word('♡', { shapes: ['spark'], palette: 'purple', size: 28 }),
  ocarinaNotes: rise({ shapes: ['♪', '♫'], palette: 'blue', count: 8 }),
  wantedStars: word('★★★', { shapes: ['star'], palette: 'gold', size: 16 }),
  gtaBusted: word('BUSTED', { shapes: ['spark'], palette: 'red', size: 16 }),
  piranhaPlant: fountain({ shapes: ['⚘'], palette: 'green', count: 2, size: 22 }),
  hadouken: both(sweep({ shapes: ['circle'], palette: 'blue', size: 18 }), glow({ shapes: ['circle'], palette: 'ice', size: 16, count: 4 })),
  shoryuken: fountain({ shapes: ['spark', 'triangle'], palette: 'fire', count: 16 }),
  arcadeKo: word('K.O.', { shapes: ['star'], palette: 'red', size: 22 }),
  finishHim: word('FINISH HIM', { shapes: ['spark'], palette: 'red', size: 13 }),
  mkToasty: word('TOASTY!', { shapes: ['circle'], palette: 'fire', size: 15 }),
  scorpionSpear: stroke({ shapes: ['line'], palette: 'gold', size: 3 }),
  subZeroFreeze: both(burst({ shapes: ['❄'], palette: 'ice', count: 12, size: 12 }), glow({ shapes: ['circle'], palette: 'ice', size: 24, count: 0 })),
  mkFatality: word('FATALITY', { shapes: ['circle'], palette: 'red', size: 14 }),
  raidenBolt: both(stroke({ shapes: ['zigzag'], palette: 'ice', size: 3 }), word('ϟ', { shapes: ['spark'], palette: 'ice', size: 22 })),
  gameboy: burst({ shapes: ['square'], palette: 'green', count: 20, size: 6 }),
  outrunGrid: both(stroke({ shapes: ['line'], palette: 'neon', size: 2 }), sweep({ shapes: ['▰'], palette: 'neon', size: 14 })),
  lightCycle: stroke({ shapes: ['line'], palette: 'neon', size: 3 }),
  cardSuit: fountain({ shapes: ['♠', '♥', '♦', '♣'], palette: 'red', count: 8, size: 14 }),
  mgsAlert: word('!', { shapes: ['spark'], palette: 'red', size: 30 }),
  marioStar: both(fountain({ shapes: ['star'], palette: 'gold', count: 3, size: 18 }), sweep({ shapes: ['star'], palette: 'vivid', size: 10 })),
  marioFlagpole: both(word('⚑', { shapes: ['star'], palette: 'green', size: 24 }), firework({ shapes: ['circle'], palette: 'vivid', count: 1 })),
  // nature
  sprout: rise({ shapes: ['❧', '✿'], palette: 'green', count: 5, size: 16 }),
  butterfly: rise({ shapes: ['Ƹ̵̡Ӝ̵̨̄Ʒ', '❦'], palette: 'purple', count: 4, size: 14 }),
  bees: orbit({ shapes: ['●'], palette: 'gold', count: 5, size: 8 }),
  koi: sweep({ shapes: ['❂'], palette: 'fire', size: 14 }),
  feather: rain({ shapes: ['❧'], palette: 'mono', count: 4, size: 16 }),
  paws: sweep({ shapes: ['❀'], palette: 'earth', size: 12, count: 5 }),
  dragonfly: sweep({ shapes: ['⟡'], palette: 'blue', size: 16 }),
  fireflies: rise({ shapes: ['circle'], palette: 'gold', count: 12, size: 4 }),
  ripple: ring({ shapes: ['ring'], palette: 'blue', count: 3, size: 5 }),
  snowflake: rain({ shapes: ['❄', '❅', '❆'], palette: 'ice', count: 14, size: 12 }),
  frost: both(glow({ shapes: ['❄'], palette: 'ice', size: 26, count: 8 })),
  lava: fountain({ shapes: ['circle'], palette: 'fire', count: 18, size: 9 }),
  solar: both(glow({ shapes: ['circle'], palette: 'gold', size: 36, count: 10 })),
  jellyfish: rise({ shapes: ['☂'], palette: 'pink', count: 4, size: 18 }),
  bats: sweep({ shapes: ['⋀'], palette: 'ink', size: 16, count: 6 }),
  honeycomb: burst({ shapes: ['⬢'], palette: 'gold', count: 10, size: 12 }),
  sailboat: sweep({ shapes: ['⛵︎'], palette: 'blue', size: 18 }),
  // action
  explosion: both(glow({ shapes: ['circle'], palette: 'fire', size: 34, count: 18 })),
  mushroomCloud: both(fountain({ shapes: ['circle'], palette: 'earth', count: 16, size: 14 }), glow({ shapes: ['circle'], palette: 'fire', size: 30, count: 0 })),
  chainBlast: firework({ shapes: ['circle', 'spark'], palette: 'fire', count: 4 }),
  empBlast: both(ring({ shapes: ['ring'], palette: 'blue', count: 3, size: 8 }), burst({ shapes: ['spark'], palette: 'ice', count: 14 })),
  plasmaBlast: glow({ shapes: ['circle'], palette: 'purple', size: 30, count: 16 }),
  comicBoom: word('BOOM!', { shapes: ['star'], palette: 'fire', size: 20 }),
  shockwave: ring({ shapes: ['ring'], palette: 'accent', count: 2, size: 9 }),
  shatter: burst({ shapes: ['triangle'], palette: 'ice', count: 20, size: 8 }),
  lightning: stroke({ shapes: ['zigzag'], palette: 'gold', size: 3 }),
  laser: stroke({ shapes: ['line'], palette: 'red', size: 2 }),
  burn: both(rise({ shapes: ['circle'], palette: 'fire', count: 14, size: 6 }), stroke({ shapes: ['line'], palette: 'fire', size: 2 })),
  ricochet: both(sweep({ shapes: ['spark'], palette: 'gold', size: 10 }), burst({ shapes: ['spark'], palette: 'gold', count: 8 })),
  shuriken: sweep({ shapes: ['✴'], palette: 'ink', size: 16 }),
  parachute: rain({ shapes: ['☂'], palette: 'vivid', count: 3, size: 18 }),
  comicPow: word('POW!', { shapes: ['star'], palette: 'gold', size: 20 }),
  kamehameha: both(stroke({ shapes: ['line'], palette: 'ice', size: 10 }), glow({ shapes: ['circle'], palette: 'blue', size: 22, count: 6 })),
  rasengan: orbit({ shapes: ['spark', 'circle'], palette: 'blue', count: 14, size: 6 }),
  fighterJet: sweep({ shapes: ['✈'], palette: 'ink', size: 18 }),
  apacheChopper: sweep({ shapes: ['✢'], palette: 'earth', size: 18 }),
  tacticalDrone: sweep({ shapes: ['⌖'], palette: 'ink', size: 16 }),
  toySoldiers: sweep({ shapes: ['♜'], palette: 'green', size: 14, count: 4 }),
  miniTank: both(sweep({ shapes: ['▬'], palette: 'green', size: 16 }), burst({ shapes: ['circle'], palette: 'earth', count: 6 })),
  subPeriscope: sweep({ shapes: ['⊥'], palette: 'blue', size: 16 }),
  catapult: fountain({ shapes: ['●'], palette: 'earth', count: 2, size: 14 }),
  biplane: sweep({ shapes: ['✈'], palette: 'red', size: 16 }),
  indianaWhip: stroke({ shapes: ['wave'], palette: 'earth', size: 3 }),
  spiderWeb: both(ring({ shapes: ['ring'], palette: 'mono', count: 4, size: 3 }), word('✳', { shapes: ['spark'], palette: 'mono', size: 22 })),
  // sci-fi & magic
  lightsaber: stroke({ shapes: ['line'], palette: 'green', size: 5 }),
  deathStar: word('◉', { shapes: ['spark'], palette: 'mono', size: 26 }),
  tieFlyby: sweep({ shapes: ['⊢●⊣'], palette: 'ink', size: 12 }),
  warp: burst({ shapes: ['spark'], palette: 'ice', count: 30, size: 12 }),
  ufo: sweep({ shapes: ['⏣'], palette: 'green', size: 18 }),
  upsideDown: rain({ shapes: ['circle'], palette: 'red', count: 14, size: 4 }),
  snitch: orbit({ shapes: ['circle'], palette: 'gold', count: 1, size: 8 }),
  patronus: both(glow({ shapes: ['circle'], palette: 'ice', size: 28, count: 0 }), sweep({ shapes: ['✧'], palette: 'ice', size: 16 })),
  footsteps: sweep({ shapes: ['⋯'], palette: 'ink', size: 14, count: 6 }),
  runes: rise({ shapes: ['ᚠ', 'ᚢ', 'ᚦ', 'ᚨ', 'ᚱ'], palette: 'purple', count: 6, size: 14 }),
  ghost: rise({ shapes: ['👻︎', '∩'], palette: 'mono', count: 3, size: 18 }),
  tarot: fountain({ shapes: ['▯'], palette: 'purple', count: 3, size: 20 }),
  delorean88: both(stroke({ shapes: ['line'], palette: 'fire', size: 3 }), word('88', { shapes: ['spark'], palette: 'ice', size: 18 })),
  protonTrap: both(stroke({ shapes: ['zigzag'], palette: 'gold', size: 2 }), ring({ shapes: ['ring'], palette: 'gold', count: 2 })),
  oneRing: both(ring({ shapes: ['ring'], palette: 'gold', count: 1, size: 2 }), glow({ shapes: ['circle'], palette: 'gold', size: 20, count: 5 })),
  eyeOfSauron: glow({ shapes: ['◉'], palette: 'fire', size: 30, count: 8 }),
  sandworm: sweep({ shapes: ['◯'], palette: 'earth', size: 18, count: 10 }),
  dontPanic: word("DON'T PANIC", { shapes: ['circle'], palette: 'green', size: 12 }),
  predatorLock: word('∴', { shapes: ['circle'], palette: 'red', size: 26 }),
  mibNeuralyzer: glow({ shapes: ['circle'], palette: 'mono', size: 40, count: 0 }),
  starTrekBeam: rise({ shapes: ['spark', 'circle'], palette: 'ice', count: 16, size: 4 }),
  tardis: both(word('▣', { shapes: ['spark'], palette: 'blue', size: 24 }), ring({ shapes: ['ring'], palette: 'blue', count: 2 })),
  // japan
  akiraSlide: both(sweep({ shapes: ['▬'], palette: 'red', size: 16 }), stroke({ shapes: ['line'], palette: 'red', size: 2 })),
  katanaSlash: stroke({ shapes: ['line'], palette: 'ink', size: 2 }),
  samuraiWalk: sweep({ shapes: ['侍'], palette: 'ink', size: 16 }),
  waterBreathing: stroke({ shapes: ['wave'], palette: 'blue', size: 5 }),
  sakuraStorm: rain({ shapes: ['❀', '✿'], palette: 'sakura', count: 16, size: 11 }),
  zenGarden: stroke({ shapes: ['wave'], palette: 'earth', size: 2 }),
  ensoBrush: ring({ shapes: ['ring'], palette: 'ink', count: 1, size: 3 }),
  ensoGold: ring({ shapes: ['ring'], palette: 'gold', count: 1, size: 3 }),
  ensoCrimson: ring({ shapes: ['ring'], palette: 'red', count: 1, size: 3 }),
  zenLotus: rise({ shapes: ['✿'], palette: 'pink', count: 3, size: 18 }),
  zenBamboo: rise({ shapes: ['❘'], palette: 'green', count: 5, size: 20 }),
  zenIncense: rise({ shapes: ['circle'], palette: 'mono', count: 12, size: 5 }),
  zenSingingBowl: ring({ shapes: ['ring'], palette: 'gold', count: 5, size: 4 }),
  toriiLantern: both(word('⛩︎', { shapes: ['circle'], palette: 'red', size: 22 })),
  greatWave: stroke({ shapes: ['wave'], palette: 'ice', size: 8 }),
  sootSprites: burst({ shapes: ['circle'], palette: 'ink', count: 14, size: 8 }),
  kodamaSpirit: rise({ shapes: ['◌'], palette: 'mono', count: 4, size: 16 }),
  catbusDash: sweep({ shapes: ['ᓚᘏᗢ'], palette: 'earth', size: 14 }),
  paperShikigami: rain({ shapes: ['⛉'], palette: 'mono', count: 6, size: 14 }),
  vedudSmoke: rise({ shapes: ['circle'], palette: 'accent', count: 14, size: 9 }),
  shadowClone: both(sweep({ shapes: ['忍'], palette: 'ink', size: 16 }), burst({ shapes: ['circle'], palette: 'mono', count: 10 })),
};

/** Ids of the catalogue without a drawing here; a build check keeps this empty. */
export function effectsWithoutDrawing(): string[] {
  return CHECKBOX_EFFECTS.map((effect) => effect.id).filter((id) => !(id in RECIPES));
}
