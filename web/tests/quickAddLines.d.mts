export type LineExpected = { title?: string; day?: string; time?: string; repeat?: { every: 'day' | 'week' | 'month' | 'year'; interval: number } };
export const LINE_TODAY: string;
export const LINE_NOW: string;
export const LOCALE_LINES: ReadonlyArray<{ locale: string; line: string; expected: LineExpected }>;
export function lineBundles(): Record<string, Record<string, unknown>>;
export function pickExpected(answers: ReadonlyArray<Record<string, unknown>>): Array<Record<string, unknown>>;
export function lineRunnerScript(): Promise<string>;
