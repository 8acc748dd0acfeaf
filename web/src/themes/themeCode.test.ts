import { hex as wcagHex } from 'wcag-contrast';
import { describe, expect, it } from 'vitest';
import { BUILTIN_THEME_CODES, builtinThemeCss } from './builtinThemeCodes';
import { COMMUNITY_THEMES, CURATED_THEMES } from './communityThemes';
import {
  allChecksPass, deriveTheme, fixAll, fixKey, parseThemeCode, readSnapshot, sanitizeThemeName, setThemeColor, suggestFromAccent,
  summarizeChecks, themeChecks, themeSnapshot, writeThemeCode, type Check,
} from './themeCode';
import { contrast, mix } from './themeColors';

const SIX = '0A0A0A,141414,262626,F0F0F0,A0A0A0,6AA6FF';

describe('theme code reading', () => {
  it.each([
    ['prefix, name, six colours, dark background', `zq1:Night:${SIX}`, true],
    ['upper-case prefix', `ZQ1:Night:${SIX}`, false],
    ['five colours', 'zq1:Night:0A0A0A,141414,262626,F0F0F0,A0A0A0', false],
    ['empty fourth field', `zq1:Night:${SIX}:`, false],
    ['credit twice', `zq1:Night:${SIX}:by=ann,by=bob`, false],
    ['colon in the name', `zq1:Ni:ght:${SIX}`, false],
    ['33 code points', `zq1:${'n'.repeat(33)}:${SIX}`, false],
    ['32 code points of astral letters', `zq1:${'𝒜'.repeat(32)}:${SIX}`, true],
    ['unknown lower-case extra', `zq1:Night:${SIX}:mood=calm-1`, true],
    ['unknown extra with an upper-case key', `zq1:Night:${SIX}:Mood=calm`, false],
    ['logo other than original', `zq1:Night:${SIX}:logo=accent`, false],
    ['credit ending in a hyphen', `zq1:Night:${SIX}:by=ann-`, false],
    ['credit with a double hyphen', `zq1:Night:${SIX}:by=a--b`, false],
    ['override of five digits', `zq1:Night:${SIX}:soft=ABCDE`, false],
    ['line feed inside', `zq1:Night:${SIX}\n`, true],
    ['line feed in the middle', `zq1:Ni\nght:${SIX}`, false],
    ['comma in the name', `zq1:Ni,ght:${SIX}`, false],
  ])('%s', (_label, code, parses) => {
    expect(parseThemeCode(code) !== null).toBe(parses);
  });

  it('refuses 513 characters and takes 512', () => {
    // Unknown extras of two-letter keys pad the code to an exact length.
    const codeOfLength = (length: number) => {
      let code = `zq1:Night:${SIX}`;
      for (let i = 0; ; i += 1) {
        const room = length - code.length - 4;
        const key = String.fromCharCode(97 + Math.floor(i / 26), 97 + (i % 26));
        code += `${i === 0 ? ':' : ','}${key}=${'v'.repeat(room <= 40 ? room : Math.min(40, room - 5))}`;
        if (room <= 40) return code;
      }
    };
    expect(codeOfLength(512)).toHaveLength(512);
    expect(parseThemeCode(codeOfLength(512))).not.toBeNull();
    expect(parseThemeCode(codeOfLength(513))).toBeNull();
  });

  it('stores a name in NFC with single spaces', () => {
    expect(parseThemeCode(`zq1:  Deep \t  Sea :${SIX}`)?.name).toBe('Deep Sea');
    expect(sanitizeThemeName('Cafe\u0301')).toBe('Café');
  });

  it('writes overrides in their fixed order, then logo, unknown extras and the credit last', () => {
    const theme = parseThemeCode(`zq1:Night:${SIX}:by=ann-b,mood=calm,success=00ff00,logo=original,list=111111`);
    expect(theme && writeThemeCode(theme)).toBe(`zq1:Night:${SIX}:list=111111,success=00FF00,logo=original,mood=calm,by=ann-b`);
  });

  it.each([
    ['#FFFFFF', '#000000', 'light'],
    ['#000000', '#FFFFFF', 'dark'],
  ])('background %s with text %s is %s', (background, text, mode) => {
    const theme = parseThemeCode(`zq1:T:${background.slice(1)},EEEEEE,DDDDDD,${text.slice(1)},777777,3355AA`);
    expect(theme && deriveTheme(theme).mode).toBe(mode);
  });
});

describe('invisible characters in names', () => {
  it.each([
    ['Hangul filler', 'A\u3164B', false],
    ['braille blank', 'A\u2800B', false],
    ['Mongolian selector', 'A\u180BB', false],
    ['soft hyphen (Cf)', 'A\u00ADB', false],
    ['right-to-left mark', 'A\u200FB', false],
    ['ZWJ between Latin letters', 'a\u200Db', false],
    ['ZWJ between digits', '\u0661\u200D\u0662', false],
    ['ZWJ in an emoji family', '\u{1F468}\u200D\u{1F469}', true],
    ['ZWNJ in Persian', '\u0645\u06CC\u200C\u062E\u0648\u0627\u0645', true],
    ['ZWJ at the end', '\u{1F468}\u200D', false],
    ['England flag tags', '\u{1F3F4}\u{E0067}\u{E0062}\u{E0065}\u{E006E}\u{E0067}\u{E007F}', true],
    ['tags without the black flag', '\u{1F3F3}\u{E0067}\u{E0062}\u{E007F}', false],
    ['tags without the cancel tag', '\u{1F3F4}\u{E0067}\u{E0062}', false],
    ['emoji presentation selector', '\u2764\uFE0F', true],
    ['keycap selector', '1\uFE0F\u20E3', true],
    ['selector after a letter', 'a\uFE0F', false],
    ['ideographic variation selector', '\u845B\u{E0100}', true],
    ['ideographic selector after Latin', 'a\u{E0100}', false],
  ])('%s', (_label, name, accepted) => {
    expect(sanitizeThemeName(name) !== null).toBe(accepted);
  });
});

describe('derivation and checks', () => {
  const shipped = [
    ...Object.values(BUILTIN_THEME_CODES.light),
    ...Object.values(BUILTIN_THEME_CODES.dark),
    ...CURATED_THEMES.map((entry) => entry.code),
    ...COMMUNITY_THEMES.map((entry) => entry.code),
  ];

  it('every shipped code parses, writes back unchanged and passes every check', () => {
    const failures = shipped.flatMap((code) => {
      const theme = parseThemeCode(code);
      if (!theme) return [`${code}: does not parse`];
      if (writeThemeCode(theme) !== code) return [`${code}: written back differently`];
      return themeChecks(theme).filter((entry) => !entry.pass).map((entry) => `${theme.name}: ${entry.id}`);
    });
    expect(failures).toEqual([]);
  });

  it('credits every community theme, and all ids are unique', () => {
    expect(COMMUNITY_THEMES.every((entry) => parseThemeCode(entry.code)?.author)).toBe(true);
    const ids = [...CURATED_THEMES, ...COMMUNITY_THEMES].map((entry) => entry.id);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('measures contrast as the WCAG reference does, over generated colours', () => {
    let seed = 7;
    const next = () => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return `#${(seed % 0x1000000).toString(16).padStart(6, '0').toUpperCase()}`;
    };
    for (let i = 0; i < 500; i += 1) {
      const a = next();
      const b = next();
      expect(contrast(a, b)).toBeCloseTo(wcagHex(a, b), 6);
    }
  });

  it('derives tokens that meet the target on a theme given only seeds', () => {
    const theme = parseThemeCode('zq1:Low:F2F2F2,E9E9E9,D0D0D0,202020,BBBBBB,88AAFF');
    if (!theme) throw new Error('fixture');
    const derived = deriveTheme(theme);
    for (const surface of [theme.seeds.sidebar, theme.seeds.background, derived.colors['surface-1'], derived.colors.track]) {
      expect(wcagHex(derived.colors['text-soft'], surface)).toBeGreaterThanOrEqual(4.6);
      expect(wcagHex(derived.colors.danger, surface)).toBeGreaterThanOrEqual(4.6);
    }
    expect(wcagHex('#FFFFFF', derived.colors['accent-fill'])).toBeGreaterThanOrEqual(4.6);
    expect(derived.colors['accent-fill-hover']).toBe(mix(derived.colors['accent-fill'], '#000000', 0.14));
  });

  it('summarises failed checks by their fixes', () => {
    const check = (id: Check['id'], pass: boolean, fix: Check['fix']): Check => ({ id, ratio: 1, min: 4.5, pass, fix });
    expect(summarizeChecks([check('text', true, 'text')])).toEqual({ state: 'pass' });
    expect(summarizeChecks([check('soft', false, 'soft'), check('selected', false, 'soft')])).toMatchObject({ state: 'one', check: { id: 'soft' } });
    expect(summarizeChecks([check('soft', false, 'soft'), check('labels', false, null)])).toMatchObject({ state: 'background', check: { id: 'labels' } });
    expect(summarizeChecks([check('soft', false, 'soft'), check('hover', false, 'hover'), check('fill', false, 'fill')])).toEqual({ state: 'many', count: 3 });
  });

  it('fixes a muted colour that is too faint and nothing else', () => {
    const theme = parseThemeCode('zq1:Faint:FFFFFF,F5F5F5,E5E5E5,0A0A0A,C8C8C8,1E40AF');
    if (!theme) throw new Error('fixture');
    expect(themeChecks(theme).find((entry) => entry.id === 'muted')?.pass).toBe(false);
    const fixed = fixKey(theme, 'muted');
    expect(themeChecks(fixed).find((entry) => entry.id === 'muted')?.pass).toBe(true);
    expect(fixed.seeds.background).toBe('#FFFFFF');
    expect(contrast(fixed.seeds.muted, '#C8C8C8')).toBeGreaterThan(1);
  });

  it('fix all ends even when checks still fail, with the keys pushed as far as they go', () => {
    // On mid-grey surfaces even white text stays under 4.5:1, so every round finds "text" again.
    const theme = parseThemeCode('zq1:Grey:777777,777777,888888,999999,AAAAAA,FFFFFF');
    if (!theme) throw new Error('fixture');
    const fixed = fixAll(theme);
    expect(fixed.seeds.text).toBe('#FFFFFF');
    expect(themeChecks(fixed).find((entry) => entry.id === 'text')?.pass).toBe(false);
  });

  it.each(['light', 'dark'] as const)('a %s suggestion from an accent keeps the name and passes every check', (mode) => {
    const theme = parseThemeCode(`zq1:Mine:${SIX}:soft=123456,by=ann`);
    if (!theme) throw new Error('fixture');
    const suggested = suggestFromAccent(theme, mode);
    expect(suggested.name).toBe('Mine');
    expect(suggested.author).toBeUndefined();
    expect(deriveTheme(suggested).mode).toBe(mode);
    expect(allChecksPass(suggested)).toBe(true);
  });

  it('drops the credit only when a colour really changes', () => {
    const theme = parseThemeCode(`zq1:Night:${SIX}:by=ann`);
    if (!theme) throw new Error('fixture');
    expect(setThemeColor(theme, 'accent', '#6aa6ff').author).toBe('ann');
    expect(setThemeColor(theme, 'accent', '#6AA6FE').author).toBeUndefined();
  });
});

describe('snapshots and built-in style rules', () => {
  const theme = parseThemeCode(`zq1:Night:${SIX}:logo=original`);
  if (!theme) throw new Error('fixture');
  const good = themeSnapshot('abcdefghijkl', theme);

  it('reads back what it writes and refuses broken ones', () => {
    expect(readSnapshot(JSON.parse(JSON.stringify(good)))).toEqual(good);
    expect(good).toMatchObject({ mode: 'dark', logo: 'original' });
    const broken: [string, unknown][] = [
      ['short id', { ...good, id: 'abc' }],
      ['code too long', { ...good, code: 'x'.repeat(513) }],
      ['lower-case colour', { ...good, colors: { ...good.colors, text: '#abcdef' } }],
      ['missing token', { ...good, colors: { ...good.colors, danger: undefined } }],
      ['bad logo', { ...good, logo: 'accent' }],
      ['bad icon', { ...good, icon: 'data:image/gif;base64,AAAA' }],
      ['bad mode', { ...good, mode: 'dim' }],
    ];
    for (const [label, value] of broken) expect(readSnapshot(value), label).toBeNull();
    expect(readSnapshot(good, 'light')).toBeNull();
  });

  it('generates a rule per built-in from its code', () => {
    const css = builtinThemeCss();
    expect(css).toContain(':root:not(.dark).theme-warm-cream { --zq-surface-0: 225 216 196;');
    expect(css).toContain(':root.dark.theme-oled { --zq-surface-0: 0 0 0;');
    expect(css).toMatch(/^:root \{ --zq-surface-0: 245 245 245;/);
    expect(css).toContain(':root.dark { --zq-surface-0: 23 21 20;');
  });
});
