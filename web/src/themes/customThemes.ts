// The user's own themes, a synced register map from a 12-character id to a theme code: the cap of
// 50 live themes, writes and new ids. Reading and merging are the settings record's register rules.
import { randomBytes } from '../crypto/random';
import { liveCount, writeRegister, type RegisterMap } from '../itemStyles/registers';
import { THEME_CODE_MAX, THEME_ID } from './themeCode';

export const CUSTOM_THEME_LIMIT = 50;
const ID_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';

/** Twelve characters of a-z and 0-9, each drawn uniformly from the system's secure source. */
export function newThemeId(): string {
  let id = '';
  while (id.length < 12) {
    // 252 is the largest multiple of 36 below 256: bytes above it would favour the first letters.
    for (const byte of randomBytes(16)) if (byte < 252 && id.length < 12) id += ID_ALPHABET[byte % 36];
  }
  return id;
}

/** An existing id can always change; a new one only while fewer than 50 themes are live. */
export function canAddCustomTheme(id: string, map: RegisterMap): boolean {
  if (Object.hasOwn(map, id) && map[id]?.v !== null) return true;
  return liveCount(map) < CUSTOM_THEME_LIMIT;
}

/** The map with the code stored under the id; unchanged when refused (bad id, too long, no room) or equal. */
export function setCustomTheme(map: RegisterMap, id: string, code: string, now: number = Date.now()): RegisterMap {
  if (!THEME_ID.test(id) || code.length < 1 || code.length > THEME_CODE_MAX || !canAddCustomTheme(id, map)) return map;
  return writeRegister(map, id, code, now);
}

export function deleteCustomTheme(map: RegisterMap, id: string, now: number = Date.now()): RegisterMap {
  if (!Object.hasOwn(map, id)) return map;
  return writeRegister(map, id, null, now);
}

export function liveCustomThemes(map: RegisterMap): { id: string; code: string }[] {
  return Object.entries(map).flatMap(([id, register]) => (register.v === null ? [] : [{ id, code: register.v }]));
}
