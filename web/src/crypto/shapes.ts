/** Account ids, public keys and digests: exactly 64 lowercase hex characters. */
export const HEX32_KEY = /^[0-9a-f]{64}$/;
/** A lowercase UUID in the 8-4-4-4-12 form. */
export const UUID_SHAPE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
/** A stamp: 1 to 12 decimal digits, ".", and 64 lowercase hex characters. */
export const STAMP_SHAPE = /^\d{1,12}\.[0-9a-f]{64}$/;

export function isHex32Key(value: unknown): value is string {
  return typeof value === 'string' && HEX32_KEY.test(value);
}

export function isUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID_SHAPE.test(value);
}

export function isStamp(value: unknown): value is string {
  return typeof value === 'string' && STAMP_SHAPE.test(value);
}
