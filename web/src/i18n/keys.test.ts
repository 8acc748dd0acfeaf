// Every text the code asks for exists in English: the literal keys passed to a translator in the
// sources and the item-type registry's keys, with plural forms wherever a count is passed.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ITEM_TYPES } from '../notes/noteRecord';

const web = process.cwd();
const bundleRoot = resolve(web, 'src/i18n/bundles/en');
type Tree = { [key: string]: string | Tree };

function flatten(tree: Tree, prefix = '', into = new Map<string, string>()): Map<string, string> {
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string') into.set(path, value);
    else flatten(value, path, into);
  }
  return into;
}

// Deferred namespaces (fetched when their screen opens) keep their English in deferred/<namespace>/en.json.
const deferredRoot = resolve(web, 'src/i18n/deferred');
const english = new Map([
  ...readdirSync(bundleRoot).map((file) => [file.replace(/\.json$/, ''), flatten(JSON.parse(readFileSync(join(bundleRoot, file), 'utf8')) as Tree)] as const),
  ...readdirSync(deferredRoot).map((namespace) => [namespace, flatten(JSON.parse(readFileSync(join(deferredRoot, namespace, 'en.json'), 'utf8')) as Tree)] as const),
]);

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$|\.d\.ts$/.test(name) ? [path] : [];
  });
}

interface Use {
  file: string;
  key: string;
  counted: boolean;
  namespaces: string[];
}

// The namespaces a file's unprefixed keys resolve in: those it names in useTranslation, those its
// own helpers prefix (`editor:${key}`), an import-log group it takes its texts from
// ("importLog:documents." for `importLogTexts('documents')`), the editor's helper for the editor's
// files, and the default.
function fileNamespaces(file: string, text: string): string[] {
  const named = [...text.matchAll(/useTranslation\(\s*(\[[^\]]*\]|'[^']*')/g)].flatMap((match) => [...(match[1] ?? '').matchAll(/'([^']+)'/g)].map((name) => name[1] ?? ''));
  const prefixed = [...text.matchAll(/`(\w+):\$\{/g)].map((match) => match[1] ?? '');
  const groups = [...text.matchAll(/importLogTexts\('([\w-]+)'\)/g)].map((match) => `importLog:${match[1] ?? ''}.`);
  const editor = relative(web, file).startsWith(join('src', 'editor')) ? ['editor'] : [];
  return [...new Set([...named, ...prefixed, ...groups, ...editor, 'common'])];
}

function literalUses(): Use[] {
  const uses: Use[] = [];
  for (const file of sources(resolve(web, 'src'))) {
    const text = readFileSync(file, 'utf8');
    const namespaces = fileNamespaces(file, text);
    for (const match of text.matchAll(/\b(?:t|i18n\.t|translate)\(\s*'([^']+)'\s*(?:,\s*\{([^}]*)\})?/g)) {
      uses.push({ file: relative(web, file), key: match[1] ?? '', counted: /\bcount\b/.test(match[2] ?? ''), namespaces });
    }
  }
  return uses;
}

/** Where the key's English text lives, or null. */
function resolveKey(key: string, namespaces: string[]): { namespace: string; key: string } | null {
  const colon = key.indexOf(':');
  const candidates =
    colon > 0
      ? [{ namespace: key.slice(0, colon), key: key.slice(colon + 1) }]
      : namespaces.map((namespace) => {
          const [name = namespace, prefix = ''] = namespace.split(':');
          return { namespace: name, key: `${prefix}${key}` };
        });
  return candidates.find(({ namespace, key: path }) => {
    const bundle = english.get(namespace);
    return bundle !== undefined && (bundle.has(path) || bundle.has(`${path}_other`));
  }) ?? null;
}

describe('translation keys in use', () => {
  const uses = literalUses();

  it('finds the translator calls it checks', () => {
    expect(uses.some((use) => use.key === 'settings:appearance.trayOpen')).toBe(true);
    expect(uses.some((use) => use.counted && use.key === 'bulk.selected')).toBe(true);
  });

  it('every literal key resolves in English, with plural forms where a count is passed', () => {
    const missing = uses.filter((use) => resolveKey(use.key, use.namespaces) === null).map((use) => `${use.file}: ${use.key}`);
    expect(missing).toEqual([]);
    const singular = uses
      .filter((use) => use.counted)
      .filter((use) => {
        const found = resolveKey(use.key, use.namespaces)!;
        const bundle = english.get(found.namespace)!;
        return !bundle.has(`${found.key}_one`) || !bundle.has(`${found.key}_other`);
      })
      .map((use) => `${use.file}: ${use.key}`);
    expect(singular).toEqual([]);
  });

  it('every key of the item-type registry resolves in English', () => {
    const keys = Object.values(ITEM_TYPES).flatMap((info) => [info.titleKey, info.labelKey]);
    expect(keys.filter((key) => resolveKey(key, []) === null)).toEqual([]);
  });

  it('every English text that shows a count comes in plural forms', () => {
    const unsplit = [...english].flatMap(([namespace, bundle]) =>
      [...bundle].filter(([key, text]) => text.includes('{{count}}') && !/_(one|other)$/.test(key)).map(([key]) => `${namespace}:${key}`),
    );
    expect(unsplit).toEqual([]);
  });
});
