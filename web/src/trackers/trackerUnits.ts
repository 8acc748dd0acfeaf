// Stored tracker values and the units a person reads them in: weight in kg, water in glasses of
// 250 ml, caffeine in cups of 95 mg and blood glucose in mg/dL are stored; the rest is shown.

import type { BloodGlucoseUnit, CaffeineUnit, WaterUnit, WeightUnit } from './trackerSettings';

const POUND = 0.45359237;
const OUNCE_ML = 29.5735;
const GLASS_ML = 250;
const CUP_MG = 95;
const GLUCOSE_FACTOR = 18.0182;

const round = (value: number, decimals: number): number => {
  const scale = 10 ** decimals;
  return Math.round(value * scale) / scale;
};

export const WEIGHT_KG_RANGE = { min: 20, max: 300 } as const;
export const WEIGHT_LB_RANGE = { min: 44, max: 662 } as const;
export const SYSTOLIC_RANGE = { min: 60, max: 260 } as const;
export const DIASTOLIC_RANGE = { min: 30, max: 160 } as const;

/** Stored kilograms in the chosen unit (pounds with one decimal). */
export function showWeight(kg: number, unit: WeightUnit): number {
  return unit === 'lb' ? round(kg / POUND, 1) : round(kg, 1);
}

/** The value typed in the chosen unit as stored kilograms (three decimals), or null outside 20 to 300 kg. */
export function storeWeight(shown: number, unit: WeightUnit): number | null {
  if (!Number.isFinite(shown)) return null;
  const range = unit === 'lb' ? WEIGHT_LB_RANGE : WEIGHT_KG_RANGE;
  if (shown < range.min || shown > range.max) return null;
  return unit === 'lb' ? round(shown * POUND, 3) : round(shown, 3);
}

export function showWater(glasses: number, unit: WaterUnit): number {
  if (unit === 'l') return round(glasses * 0.25, 2);
  if (unit === 'oz') return Math.round((glasses * GLASS_ML) / OUNCE_ML);
  return round(glasses, 1);
}

export function storeWater(shown: number, unit: WaterUnit): number {
  const millilitres = unit === 'l' ? shown * 1000 : unit === 'oz' ? shown * OUNCE_ML : shown * GLASS_ML;
  return round(millilitres / GLASS_ML, 2);
}

export function showCaffeine(cups: number, unit: CaffeineUnit): number {
  return unit === 'mg' ? Math.round(cups * CUP_MG) : round(cups, 1);
}

export function storeCaffeine(shown: number, unit: CaffeineUnit): number {
  return unit === 'mg' ? round(shown / CUP_MG, 2) : round(shown, 2);
}

export function showGlucose(mgdl: number, unit: BloodGlucoseUnit): number {
  return unit === 'mmolL' ? round(mgdl / GLUCOSE_FACTOR, 1) : Math.round(mgdl);
}

export function storeGlucose(shown: number, unit: BloodGlucoseUnit): number {
  return unit === 'mmolL' ? round(shown * GLUCOSE_FACTOR, 2) : shown;
}

/** Systolic "/" diastolic, "-" standing in for a missing part. */
export function showBloodPressure(value: { systolic?: number; diastolic?: number }): string {
  const part = (number: number | undefined) => (typeof number === 'number' && Number.isFinite(number) ? String(number) : '-');
  return `${part(value.systolic)}/${part(value.diastolic)}`;
}

export type EntrySteps = { step: number; min: number; max: number; quick: readonly number[]; placeholder?: string };

/** How the entry field of a unit steps, where it stops and which values it offers at one tap. */
export const ENTRY_STEPS = {
  water: {
    glasses: { step: 1, min: 0, max: 20, quick: [4, 6, 8, 10] },
    l: { step: 0.25, min: 0, max: 5, quick: [1, 1.5, 2, 2.5] },
    oz: { step: 4, min: 0, max: 170, quick: [32, 48, 64, 80] },
  },
  caffeine: {
    cups: { step: 1, min: 0, max: 10, quick: [1, 2, 3, 4] },
    mg: { step: 25, min: 0, max: 1000, quick: [100, 200, 300, 400] },
  },
  bloodGlucose: {
    mgdL: { step: 5, min: 20, max: 600, quick: [80, 100, 120, 150], placeholder: '95' },
    mmolL: { step: 0.2, min: 1.1, max: 33.3, quick: [4.5, 5.5, 6.7, 8.3], placeholder: '5.3' },
  },
} as const satisfies Record<string, Record<string, EntrySteps>>;
