// The catalogue of animations a task checkbox can play, by category, in catalogue order.

export const CHECKBOX_EFFECT_CATEGORIES = {
  celebration: ['confetti', 'fireworks', 'sparkles', 'popper', 'balloons', 'hearts', 'crown', 'curtain', 'ribbon', 'candyCane', 'fairyLights', 'pattyFlip'],
  artOffice: ['highlight', 'scribble', 'stamp', 'wax', 'tape', 'chalk', 'splatter', 'plane', 'crane', 'kaleidoscope', 'vaultLock'],
  scienceSpace: ['dna', 'prism', 'orbit', 'blackhole', 'eventHorizon', 'supernova', 'eclipse', 'constellation', 'rocket', 'radar', 'heartbeat', 'foam'],
  musicAudio: ['music', 'vinyl', 'wave', 'chime', 'bass', 'neonEqualizer', 'guitarShred', 'retroCassette', 'boombox'],
  gamesSports: [
    'pac', 'coin', 'pinball', 'dice', 'levelup', 'pixel', 'bowling', 'bullseye', 'trophy', 'boomerang', 'triforce', 'rupee',
    'heartContainer', 'fairy', 'shrineBeam', 'masterSword', 'korokLeaf', 'majoraMask', 'ocarinaNotes', 'wantedStars', 'gtaBusted',
    'piranhaPlant', 'hadouken', 'shoryuken', 'arcadeKo', 'finishHim', 'mkToasty', 'scorpionSpear', 'subZeroFreeze', 'mkFatality',
    'raidenBolt', 'gameboy', 'outrunGrid', 'lightCycle', 'cardSuit', 'mgsAlert', 'marioStar', 'marioFlagpole',
  ],
  nature: ['sprout', 'butterfly', 'bees', 'koi', 'feather', 'paws', 'dragonfly', 'fireflies', 'ripple', 'snowflake', 'frost', 'lava', 'solar', 'jellyfish', 'bats', 'honeycomb', 'sailboat'],
  action: [
    'explosion', 'mushroomCloud', 'chainBlast', 'empBlast', 'plasmaBlast', 'comicBoom', 'shockwave', 'shatter', 'lightning', 'laser',
    'burn', 'ricochet', 'shuriken', 'parachute', 'comicPow', 'kamehameha', 'rasengan', 'fighterJet', 'apacheChopper', 'tacticalDrone',
    'toySoldiers', 'miniTank', 'subPeriscope', 'catapult', 'biplane', 'indianaWhip', 'spiderWeb',
  ],
  sciFiFantasy: [
    'lightsaber', 'deathStar', 'tieFlyby', 'warp', 'ufo', 'upsideDown', 'snitch', 'patronus', 'footsteps', 'runes', 'ghost', 'tarot',
    'delorean88', 'protonTrap', 'oneRing', 'eyeOfSauron', 'sandworm', 'dontPanic', 'predatorLock', 'mibNeuralyzer', 'starTrekBeam', 'tardis',
  ],
  japan: [
    'akiraSlide', 'katanaSlash', 'samuraiWalk', 'waterBreathing', 'sakuraStorm', 'zenGarden', 'ensoBrush', 'ensoGold', 'ensoCrimson',
    'zenLotus', 'zenBamboo', 'zenIncense', 'zenSingingBowl', 'toriiLantern', 'greatWave', 'sootSprites', 'kodamaSpirit', 'catbusDash',
    'paperShikigami', 'vedudSmoke', 'shadowClone',
  ],
} as const;

export type CheckboxEffectCategory = keyof typeof CHECKBOX_EFFECT_CATEGORIES;
export interface CheckboxEffect {
  id: string;
  category: CheckboxEffectCategory;
}

export const RANDOM_EFFECT = 'random';

export const CHECKBOX_EFFECTS: readonly CheckboxEffect[] = (
  Object.entries(CHECKBOX_EFFECT_CATEGORIES) as [CheckboxEffectCategory, readonly string[]][]
).flatMap(([category, ids]) => ids.map((id) => ({ id, category })));

const KNOWN = new Set(CHECKBOX_EFFECTS.map((effect) => effect.id));

export function isCheckboxEffectId(value: unknown): value is string {
  return typeof value === 'string' && KNOWN.has(value);
}

/**
 * The stored choice of effects: "random" stands for the whole catalogue, an empty list means none,
 * and a list that names nothing this build knows falls back to the whole catalogue.
 */
export function normalizeEffectChoice(value: unknown): string[] {
  if (!Array.isArray(value)) return [RANDOM_EFFECT];
  if (value.length === 0) return [];
  if (value.includes(RANDOM_EFFECT)) return [RANDOM_EFFECT];
  const ids = [...new Set(value.filter(isCheckboxEffectId))];
  return ids.length === 0 ? [RANDOM_EFFECT] : ids;
}
