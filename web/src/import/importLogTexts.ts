// The import-log texts of one group of sources (`importLog:<group>.<key>`), in the user's language.
// Readers that pass the English beside each key still read sensibly when a run starts before the
// language file has loaded; the others rely on the bundle alone.
import i18n from '../i18n';

type Vars = Record<string, string | number>;

export type ImportLogTexts = {
  /** The group's text for `key`, from the bundle. */
  t: (key: string, vars?: Vars) => string;
  /** The group's text for `key`, with `english` standing in when the bundle lacks it. */
  say: (key: string, english: string, vars?: Vars) => string;
  /** A counted text: the language's plural rule picks the form; English has the two given. */
  counted: (key: string, count: number, one: string, other: string, vars?: Vars) => string;
  /** At most five names, then "… and N more" (the group's `moreNames`), so a warning stays one line. */
  nameList: (names: readonly string[]) => string;
};

const fill = (text: string, vars: Vars): string => Object.entries(vars).reduce((filled, [name, value]) => filled.replaceAll(`{{${name}}}`, String(value)), text);

export function importLogTexts(group: string): ImportLogTexts {
  const key = (name: string): string => `importLog:${group}.${name}`;
  const t = (name: string, vars: Vars = {}): string => i18n.t(key(name), vars);
  const say = (name: string, english: string, vars: Vars = {}): string => i18n.t(key(name), { ...vars, defaultValue: fill(english, vars) });
  const counted = (name: string, count: number, one: string, other: string, vars: Vars = {}): string => say(name, count === 1 ? one : other, { ...vars, count });
  const nameList = (names: readonly string[]): string => {
    if (names.length <= 5) return names.join(', ');
    const more = names.length - 5;
    return i18n.t(key('moreNames'), { list: names.slice(0, 5).join(', '), count: more, more });
  };
  return { t, say, counted, nameList };
}
