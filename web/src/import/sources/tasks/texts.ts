// Small text helpers the task, contact and bookmark readers share.

/** The singular or plural form of an import-log text with its count filled in. */
export const plural = (count: number, one: string, other: string): string => (count === 1 ? one : other).replace(/\{\{count\}\}/g, String(count));

