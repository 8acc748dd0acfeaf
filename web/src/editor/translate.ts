import { getI18n } from 'react-i18next';

/** A text of the editor's translations, for views drawn outside React. */
export function translate(key: string, values: Record<string, unknown> = {}): string {
  const i18n = getI18n();
  return i18n ? i18n.t(`editor:${key}`, values) : key;
}
