// The choices a burn link is made with: how long the reader sees the text, and how long an
// unopened link waits on the service.

export const READ_SECONDS = [120, 300, 900, 1800, 3600] as const;
export const LIFETIME_HOURS = [1, 24, 72, 168] as const;

export const DEFAULT_READ_SECONDS = 300;
export const DEFAULT_LIFETIME_HOURS = 24;
/** A reading time the viewer does not know counts as the shortest, so a crafted payload cannot keep text up longer. */
export const FALLBACK_READ_SECONDS = 120;

/** The UTF-8 JSON of a payload may be this long; the service's ciphertext limit is sized for it. */
export const MAX_PAYLOAD_BYTES = 32_768;

export function readSecondsOrFallback(value: unknown): number {
  return typeof value === 'number' && (READ_SECONDS as readonly number[]).includes(value) ? value : FALLBACK_READ_SECONDS;
}
