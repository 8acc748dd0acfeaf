// The number stepper's arithmetic, kept apart from the component.

export const STEPPER_MAX_TEXT = 10;

export interface StepperRules {
  min?: number;
  max?: number;
  step?: number;
  freeDecimals?: boolean;
}

export function decimalsOf(step: number): number {
  const text = String(step);
  const exponent = /e-(\d+)$/.exec(text);
  if (exponent) return Number(exponent[1]);
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
}

function clamp(value: number, rules: StepperRules): number {
  let result = value;
  if (rules.min !== undefined) result = Math.max(rules.min, result);
  if (rules.max !== undefined) result = Math.min(rules.max, result);
  return result;
}

function roundTo(value: number, decimals: number): number {
  const factor = 10 ** decimals;
  return Math.round(value * factor) / factor;
}

export function parseStepperText(text: string): number | null {
  const normalized = text.trim().replace(',', '.');
  if (normalized === '' || !/^[-+]?(\d+\.?\d*|\.\d+)$/.test(normalized)) return null;
  const value = Number(normalized);
  return Number.isFinite(value) ? value : null;
}

export type CommitResult = { kind: 'clear' } | { kind: 'value'; value: number } | { kind: 'revert' };

/** Typed text becomes a clamped number rounded to the step's decimals, a clear, or a revert. */
export function commitStepperText(text: string, rules: StepperRules, canClear: boolean): CommitResult {
  if (text.trim() === '' && canClear) return { kind: 'clear' };
  const parsed = parseStepperText(text);
  if (parsed === null) return { kind: 'revert' };
  const step = rules.step ?? 1;
  const rounded = rules.freeDecimals ? parsed : roundTo(parsed, decimalsOf(step));
  return { kind: 'value', value: clamp(rounded, rules) };
}

export interface StepStart {
  value: number | null | undefined;
  text: string;
  start?: number;
  quick?: readonly number[];
}

export function stepStartValue({ value, text, start, quick }: StepStart, rules: StepperRules): number {
  if (value !== null && value !== undefined && Number.isFinite(value)) return value;
  const parsed = parseStepperText(text);
  if (parsed !== null) return parsed;
  if (start !== undefined) return start;
  if (quick && quick.length > 0) return quick[Math.floor((quick.length - 1) / 2)]!;
  return rules.min ?? 0;
}

export function stepValue(from: number, direction: 1 | -1, rules: StepperRules): number {
  const step = rules.step ?? 1;
  let next = from + direction * step;
  if (!rules.freeDecimals) {
    const base = rules.min ?? 0;
    next = roundTo(base + Math.round((next - base) / step) * step, decimalsOf(step));
  }
  return clamp(next, rules);
}
