import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { findHelpArticle, forgetHelpIndexes, HELP_TOPICS, helpArticleOfLink, helpIndex, helpLinks, helpSnippet, LINKED_HELP_SLUGS, searchHelp, type HelpIndex } from './helpIndex';

const index: HelpIndex = {
  groups: { a: 'Group A', b: 'Group B' },
  entries: [
    ['answer-only', 'a', 'What is a vault?', ['The vault keeps **logins** and backup codes.']],
    ['question-word', 'a', 'Where do backup codes go?', ['Into the vault.']],
    ['phrase-question', 'b', 'How do backup codes work?', ['Each one works once.']],
    ['across', 'b', 'Lost your phone?', ['Use a spare **code** from the list.']],
    ['long', 'b', 'Long answer', ['First line without it.\n- ' + 'x'.repeat(60) + ' needle ' + 'y'.repeat(60)]],
  ],
};

afterEach(() => forgetHelpIndexes());

describe('searchHelp', () => {
  it('ranks an exact phrase in the question first, then the question, then the answer, then index order', () => {
    expect(searchHelp(index, 'backup codes').map((hit) => hit.id)).toEqual(['question-word', 'phrase-question', 'answer-only']);
  });

  it('finds an article whose question and answer match only together', () => {
    expect(searchHelp(index, 'phone code').map((hit) => hit.id)).toEqual(['across']);
  });

  it('lists the first articles with their leads for an empty query, and stops at the limit', () => {
    expect(searchHelp(index, '  ')[0]).toEqual({ id: 'answer-only', group: 'a', question: 'What is a vault?', snippet: 'The vault keeps logins and backup codes.' });
    expect(searchHelp(index, '', 2)).toHaveLength(2);
    expect(searchHelp(index, 'vault', 1).map((hit) => hit.id)).toEqual(['answer-only']);
  });

  it('finds nothing for a word in no article', () => {
    expect(searchHelp(index, 'zebra')).toEqual([]);
  });
});

describe('helpSnippet', () => {
  it('cuts the line holding the query to 44 characters either side, marking the cuts', () => {
    expect(helpSnippet(index.entries[4]![3], 'needle')).toBe(`...${'x'.repeat(43)} needle ${'y'.repeat(43)}...`);
  });

  it('takes the line with the whole query before a line with one of its terms, and a term when the whole is nowhere', () => {
    const paragraphs = ['A line about cats.', 'A line about cats and dogs.'];
    expect(helpSnippet(paragraphs, 'cats and dogs')).toBe('A line about cats and dogs.');
    expect(helpSnippet(paragraphs, 'dogs birds')).toBe('A line about cats and dogs.');
  });
});

describe('loading the index', () => {
  it('falls back to English for a language without an index (Czech)', async () => {
    const english = JSON.parse(readFileSync(resolve(process.cwd(), 'src/help/index/en.json'), 'utf8')) as HelpIndex;
    expect((await helpIndex('cs')).entries.length).toBe(english.entries.length);
  });

  it('forgets a failed load so that the next call tries again', async () => {
    let calls = 0;
    const flaky = async () => {
      calls += 1;
      if (calls === 1) throw new Error('offline');
      return index;
    };
    await expect(helpIndex('de', flaky)).rejects.toThrow('offline');
    await expect(helpIndex('de', flaky)).resolves.toBe(index);
    await helpIndex('de', flaky);
    expect(calls).toBe(2);
  });

  it('answers null for an id the index lacks, and the group label for one it has', () => {
    expect(findHelpArticle(index, 'nope')).toBeNull();
    expect(findHelpArticle(index, 'across')?.group).toBe('Group B');
  });
});

describe('help links', () => {
  it.each([
    ['/help/vault', 'vault'],
    ['/de/help/vault-totp', 'vault-totp'],
    ['https://example.org/help/mcp#top', 'mcp'],
    ['/help/gpx-track-example.gpx', null],
    ['https://example.org/blog/vault', null],
    ['/help/', null],
  ])('%s opens the article %s', (href, id) => expect(helpArticleOfLink(href)).toBe(id));

  // Every answer the program links to is in the English index, which every language falls back to.
  it('has an English article for every slug the program links to', () => {
    const english = JSON.parse(readFileSync(resolve(process.cwd(), 'src/help/index/en.json'), 'utf8')) as HelpIndex;
    const ids = new Set(english.entries.map(([id]) => id));
    const sources = (folder: string): string[] =>
      readdirSync(folder).flatMap((name) => {
        const path = join(folder, name);
        return statSync(path).isDirectory() ? sources(path) : /\.tsx?$/.test(name) && !name.includes('.test.') ? [path] : [];
      });
    const inSources = sources(resolve(process.cwd(), 'src')).flatMap((file) => [...readFileSync(file, 'utf8').matchAll(/['`"]\/help\/([a-z0-9-]+)[/'`"$]/g)].map((match) => match[1]!));
    const linked = new Set([...Object.values(HELP_TOPICS).flat(), ...LINKED_HELP_SLUGS, ...inSources]);
    expect([...linked].filter((slug) => !ids.has(slug))).toEqual([]);
  });
});

describe('the help links of a surface', () => {
  const topics: HelpIndex = {
    groups: { s: 'Security' },
    entries: [
      ['phrase-vs-password', 's', 'Why a phrase and not a password?', ['.']],
      ['post-quantum', 's', 'Is it safe against quantum computers?', ['.']],
      ['data-location', 's', 'Where are my notes kept?', ['.']],
      ['passkey-unlock', 's', 'Can a passkey unlock the program?', ['.']],
      ['enable-2fa', 's', 'How do I turn on two-step sign-in?', ['.']],
    ],
  };
  const base = 'https://tessellarium.example';

  it.each([
    ['about', 'en', [['data-location', `${base}/help/data-location`, 'Where are my notes kept?']]],
    ['about', 'de', [['data-location', `${base}/de/help/data-location`, 'Where are my notes kept?']]],
    ['phrase', 'pt-BR', [['phrase-vs-password', `${base}/br/help/phrase-vs-password`, 'Why a phrase and not a password?'], ['post-quantum', `${base}/br/help/post-quantum`, 'Is it safe against quantum computers?']]],
    // "biometric-unlock" is missing from this index: its link waits for a question rather than showing a slug.
    ['biometric', 'zh-TW', [['passkey-unlock', `${base}/tw/help/passkey-unlock`, 'Can a passkey unlock the program?'], ['enable-2fa', `${base}/tw/help/enable-2fa`, 'How do I turn on two-step sign-in?']]],
    ['lost', 'en', []],
    ['toString', 'en', []],
  ])('%s in %s', (surface, locale, expected) => {
    expect(helpLinks(surface, locale, topics, base).map((link) => [link.topic, link.href, link.question])).toEqual(expected);
  });
});
