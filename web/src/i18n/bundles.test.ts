import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { LOCALE_CODES } from './locales';

const root = resolve(process.cwd(), 'src/i18n/bundles');
type Tree = { [key: string]: string | Tree };

function flatten(tree: Tree, prefix = ''): Map<string, string> {
  const entries = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string') entries.set(path, value);
    else for (const [inner, text] of flatten(value, path)) entries.set(inner, text);
  }
  return entries;
}

const PLURAL = /_(zero|one|two|few|many|other)$/;
const load = (locale: string, namespace: string) =>
  flatten(JSON.parse(readFileSync(resolve(root, locale, `${namespace}.json`), 'utf8')) as Tree);
const deferredRoot = resolve(process.cwd(), 'src/i18n/deferred');
const loadDeferred = (namespace: string, locale: string) =>
  flatten(JSON.parse(readFileSync(resolve(deferredRoot, namespace, `${locale}.json`), 'utf8')) as Tree);
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}|<(\w+)>/g)].map((match) => match[0]).sort();

function expectComplete(locale: string, label: string, english: Map<string, string>, local: Map<string, string>) {
  const categories = new Intl.PluralRules(locale).resolvedOptions().pluralCategories;
  for (const key of [...english.keys()].filter((entry) => !PLURAL.test(entry))) {
    expect(local.get(key), `${locale} ${label}:${key}`).toBeTypeOf('string');
    expect(placeholders(local.get(key) ?? ''), `${locale} ${label}:${key}`).toEqual(placeholders(english.get(key) ?? ''));
  }
  const plurals = new Set([...english.keys()].filter((key) => PLURAL.test(key)).map((key) => key.replace(PLURAL, '')));
  for (const base of plurals) {
    for (const category of categories) expect(local.get(`${base}_${category}`), `${locale} ${label}:${base}_${category}`).toBeTypeOf('string');
  }
  for (const key of local.keys()) {
    expect(english.has(key) || plurals.has(key.replace(PLURAL, '')), `${locale} ${label}: stray key ${key}`).toBe(true);
  }
}

describe('translation bundles', () => {
  const namespaces = readdirSync(resolve(root, 'en')).map((file) => file.replace(/\.json$/, ''));

  it('exist for every locale and namespace', () => {
    expect(readdirSync(root).sort()).toEqual([...LOCALE_CODES].sort());
    for (const locale of LOCALE_CODES) {
      expect(readdirSync(resolve(root, locale)).sort(), locale).toEqual(namespaces.map((name) => `${name}.json`).sort());
    }
  });

  it.each(LOCALE_CODES)('%s has every English key with the same placeholders, and every plural form it needs', (locale) => {
    for (const namespace of namespaces) expectComplete(locale, namespace, load('en', namespace), load(locale, namespace));
  });

  // A screen's deferred texts are fetched per language; a translated file must be as complete as a bundle.

  it('deferred translations are complete wherever a language has one', () => {
    let translated = 0;
    for (const namespace of readdirSync(deferredRoot)) {
      const english = loadDeferred(namespace, 'en');
      for (const file of readdirSync(resolve(deferredRoot, namespace))) {
        const locale = file.replace(/\.json$/, '');
        if (locale === 'en') continue;
        expect(LOCALE_CODES, `${namespace}/${file}`).toContain(locale);
        expectComplete(locale, `deferred ${namespace}`, english, loadDeferred(namespace, locale));
        translated += 1;
      }
    }
    expect(translated).toBeGreaterThan(0);
  });
});
