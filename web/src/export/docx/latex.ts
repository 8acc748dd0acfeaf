// A strict LaTeX reader that turns a formula into Word equation parts. What it does not understand
// is an error naming the place, so the Word export can keep the formula's source as text instead
// of writing an equation that reads differently from what the author typed.
import { MathFraction, MathFunction, MathRadical, MathRun, MathSubScript, MathSubSuperScript, MathSuperScript, type MathComponent } from 'docx';
import { NEGATIONS, FUNCTIONS, OPERATOR_COMMANDS, SYMBOLS, charRole, type Role } from './latexSymbols';
import {
  MathAccent, MathBar, MathBox, MathBrace, MathBrackets, MathCases, MathEquationArray, MathLargeOperator, MathLimitPlace,
  MathMatrix, MathNamedFunction, MathPhantom, MathPlainFraction, MathStyledRun,
  type AccentName, type LargeOperatorName, type MathPart, type MatrixBrackets,
} from './mathObjects';

type FontStyle = 'plain' | 'bold' | 'italic' | 'boldItalic';
type Font = { style: FontStyle | null; script: string | null; normal: boolean };
const DEFAULT_FONT: Font = { style: null, script: null, normal: false };

type Atom =
  | { k: 'text'; text: string; font: Font; role: Role }
  | { k: 'group'; items: Atom[]; role: Role }
  | { k: 'built'; role: Role; build: () => MathPart }
  | { k: 'scripts'; base: Atom; sub: Atom[] | null; sup: Atom[] | null; role: Role }
  | { k: 'op'; op: LargeOperatorName; side: boolean; sub: Atom[] | null; sup: Atom[] | null; body: Atom[] | null; role: Role }
  | { k: 'func'; name: string; below: boolean; sub: Atom[] | null; sup: Atom[] | null; body: Atom[] | null; role: Role }
  | { k: 'tag'; text: string; role: Role };

export class LatexError extends Error {}

const ROW_BREAK = '\\\\';

const INFIX = new Set(['over', 'atop', 'choose', 'brace', 'brack']);
const OLD_FONTS: Record<string, Font> = {
  rm: { style: 'plain', script: null, normal: false }, bf: { style: 'bold', script: null, normal: false },
  it: { style: 'italic', script: null, normal: false }, sf: { style: null, script: 'sans-serif', normal: false },
  tt: { style: null, script: 'monospace', normal: false }, cal: { style: null, script: 'script', normal: false },
};
const FONT_COMMANDS: Record<string, Partial<Font>> = {
  mathrm: { style: 'plain' }, mathup: { style: 'plain' }, mathnormal: { style: null }, mathit: { style: 'italic' },
  mathbf: { style: 'bold' }, bold: { style: 'bold' }, boldsymbol: { style: 'boldItalic' }, bm: { style: 'boldItalic' }, pmb: { style: 'boldItalic' },
  mathbb: { script: 'double-struck' }, Bbb: { script: 'double-struck' }, mathcal: { script: 'script' }, mathscr: { script: 'script' },
  mathfrak: { script: 'fraktur' }, mathsf: { script: 'sans-serif' }, mathtt: { script: 'monospace' },
};
const TEXT_COMMANDS: Record<string, FontStyle | null> = {
  text: null, textrm: null, textnormal: null, textup: null, textmd: null, textbf: 'bold', textit: 'italic', textsl: 'italic',
  textsf: null, texttt: null, emph: 'italic', mbox: null, hbox: null,
};
const SPACES: Record<string, string> = {
  ',': '\u2009', thinspace: '\u2009', ':': '\u2005', '>': '\u2005', medspace: '\u2005', ';': '\u2004', thickspace: '\u2004',
  ' ': '\u2004', space: '\u2004', enspace: '\u2002', quad: '\u2003', qquad: '\u2003\u2003', '!': '', negthinspace: '',
  negmedspace: '', negthickspace: '',
};
const ACCENT_COMMANDS: Record<string, AccentName> = {
  hat: 'hat', widehat: 'hat', check: 'check', widecheck: 'check', tilde: 'tilde', widetilde: 'tilde', acute: 'acute', grave: 'grave',
  dot: 'dot', ddot: 'doubleDot', dddot: 'tripleDot', breve: 'breve', bar: 'bar', mathring: 'ring', vec: 'rightArrow',
  overrightarrow: 'rightArrow', overleftarrow: 'leftArrow', overleftrightarrow: 'leftRightArrow', overrightharpoon: 'rightHarpoon',
  overleftharpoon: 'leftHarpoon',
};
const BRACES: Record<string, { kind: 'curly' | 'square' | 'round'; position: 'top' | 'bottom' }> = {
  overbrace: { kind: 'curly', position: 'top' }, underbrace: { kind: 'curly', position: 'bottom' },
  overbracket: { kind: 'square', position: 'top' }, underbracket: { kind: 'square', position: 'bottom' },
  overparen: { kind: 'round', position: 'top' }, underparen: { kind: 'round', position: 'bottom' },
};
const X_ARROWS: Record<string, string> = {
  xrightarrow: '→', xleftarrow: '←', xleftrightarrow: '↔', xRightarrow: '⇒', xLeftarrow: '⇐', xLeftrightarrow: '⇔', xmapsto: '↦',
  xhookrightarrow: '↪', xhookleftarrow: '↩', xrightharpoonup: '⇀', xrightleftharpoons: '⇌',
};
const TEXT_LIGATURES = [['---', '—'], ['--', '–'], ['``', '“'], ["''", '”'], ['`', '‘'], ["'", '’'], ['~', '\u00A0']] as const;
const IGNORED = new Set(['displaystyle', 'textstyle', 'scriptstyle', 'scriptscriptstyle', 'nonumber', 'notag', 'allowbreak', 'nobreak', 'hline', 'hdashline', '/']);
const IGNORED_WITH_ARGUMENT = new Set(['label', 'cline', 'color']);
const MATRIX_ENVS: Record<string, MatrixBrackets | null> = { matrix: null, smallmatrix: null, pmatrix: 'round', bmatrix: 'square', Bmatrix: 'curly', vmatrix: 'bar', Vmatrix: 'doubleBar' };
const ARRAY_ENVS = new Set(['align', 'aligned', 'alignat', 'alignedat', 'flalign', 'eqnarray', 'split', 'gather', 'gathered', 'multline', 'align*', 'alignat*', 'flalign*', 'eqnarray*', 'gather*', 'multline*']);
const PLAIN_ENVS = new Set(['equation', 'equation*', 'displaymath', 'math']);
const DELIM_COMMANDS: Record<string, string> = {
  langle: '⟨', rangle: '⟩', lceil: '⌈', rceil: '⌉', lfloor: '⌊', rfloor: '⌋', lvert: '|', rvert: '|', lVert: '‖', rVert: '‖', vert: '|',
  Vert: '‖', '|': '‖', lbrace: '{', rbrace: '}', '{': '{', '}': '}', lbrack: '[', rbrack: ']', backslash: '∖', uparrow: '↑', downarrow: '↓',
};

type Terminator = '}' | '&' | ROW | 'right' | 'middle' | 'end' | 'close' | 'eof' | '$';
type ROW = '\\\\';

interface Env {
  rows: boolean;
}

type Token = { kind: 'cmd'; name: string; at: number } | { kind: 'char'; text: string; at: number } | { kind: 'num'; text: string; at: number } | { kind: 'eof'; at: number };

class Reader {
  pos = 0;
  constructor(readonly src: string, readonly offset: number, readonly full: string) {}

  fail(reason: string, at = this.pos): never {
    const where = at + this.offset;
    const start = Math.max(0, where - 30);
    const end = Math.min(this.full.length, where + 30);
    const excerpt = `${start > 0 ? '…' : ''}${this.full.slice(start, end)}${end < this.full.length ? '…' : ''}`;
    throw new LatexError(`latexToMath: ${reason}, at character ${where + 1} of "${excerpt}"`);
  }

  skipSpace(): void {
    for (;;) {
      const ch = this.src[this.pos];
      if (ch === undefined) return;
      if (ch === '%') {
        while (this.pos < this.src.length && this.src[this.pos] !== '\n') this.pos += 1;
      } else if (/\s/.test(ch)) this.pos += 1;
      else return;
    }
  }

  peek(): Token {
    const save = this.pos;
    const token = this.next();
    this.pos = save;
    return token;
  }

  next(): Token {
    this.skipSpace();
    const at = this.pos;
    const ch = this.src[at];
    if (ch === undefined) return { kind: 'eof', at };
    if (ch === '\\') {
      const rest = this.src.slice(at + 1);
      const letters = /^[a-zA-Z]+\*?/.exec(rest)?.[0];
      if (letters) {
        // A star belongs to the command only for the starred forms that exist.
        const name = letters.endsWith('*') && !/^(operatorname|tag|hspace|text|smash)\*$/.test(letters) && !/matrix\*$/.test(letters) ? letters.slice(0, -1) : letters;
        this.pos = at + 1 + name.length;
        return { kind: 'cmd', name, at };
      }
      if (rest.length === 0) this.fail('a backslash ends the LaTeX, with no command after it', at);
      const one = String.fromCodePoint(rest.codePointAt(0)!);
      this.pos = at + 1 + one.length;
      if (one === '\\') return { kind: 'cmd', name: ROW_BREAK, at };
      return { kind: 'cmd', name: one, at };
    }
    const number = /^[0-9]+(?:\.[0-9]+)*/.exec(this.src.slice(at))?.[0];
    if (number) {
      this.pos = at + number.length;
      return { kind: 'num', text: number, at };
    }
    const one = String.fromCodePoint(this.src.codePointAt(at)!);
    this.pos = at + one.length;
    return { kind: 'char', text: one, at };
  }

  expectChar(text: string, what: string): void {
    const token = this.next();
    if (token.kind !== 'char' || token.text !== text) this.fail(`${what} expects "${text}"`, token.at);
  }

  /** A braced argument read as raw text (names, colours, column specs). */
  rawArgument(what: string): string {
    this.skipSpace();
    if (this.src[this.pos] !== '{') this.fail(`${what} expects an argument in braces`);
    let depth = 0;
    const start = this.pos + 1;
    for (let at = this.pos; at < this.src.length; at += 1) {
      const ch = this.src[at];
      if (ch === '\\') at += 1;
      else if (ch === '{') depth += 1;
      else if (ch === '}') {
        depth -= 1;
        if (depth === 0) {
          this.pos = at + 1;
          return this.src.slice(start, at);
        }
      }
    }
    this.fail(`${what} has an unclosed brace`);
  }

  optionalRaw(): string | null {
    this.skipSpace();
    if (this.src[this.pos] !== '[') return null;
    const end = this.src.indexOf(']', this.pos);
    if (end < 0) this.fail('an optional argument has no closing "]"');
    const text = this.src.slice(this.pos + 1, end);
    this.pos = end + 1;
    return text;
  }
}

class Parser extends Reader {
  fontStack: Font = DEFAULT_FONT;

  /** Reads atoms until a terminator; answers them and which terminator stopped the list. */
  list(closing: string | null, env: Env | null): { atoms: Atom[]; end: Terminator; endAt: number } {
    const saved = this.fontStack;
    let atoms: Atom[] = [];
    let infix: { name: string; numerator: Atom[]; at: number } | null = null;
    let end: Terminator = 'eof';
    let endAt = this.src.length;
    for (;;) {
      const token = this.peek();
      if (token.kind === 'eof') break;
      if (token.kind === 'char' && (token.text === '}' || token.text === '&' || token.text === closing || token.text === '$')) {
        end = token.text === '}' ? '}' : token.text === '&' ? '&' : token.text === '$' ? '$' : 'close';
        endAt = token.at;
        break;
      }
      if (token.kind === 'cmd' && (token.name === 'right' || token.name === 'middle' || token.name === 'end' || token.name === ROW_BREAK)) {
        end = token.name === ROW_BREAK ? ROW_BREAK : (token.name as Terminator);
        endAt = token.at;
        break;
      }
      if (token.kind === 'cmd' && INFIX.has(token.name)) {
        this.next();
        if (infix) this.fail('a list holds two infix fractions; put one of them in braces', token.at);
        infix = { name: token.name, numerator: atoms, at: token.at };
        atoms = [];
        continue;
      }
      if (token.kind === 'cmd' && token.name in OLD_FONTS) {
        this.next();
        this.fontStack = OLD_FONTS[token.name]!;
        continue;
      }
      const atom = this.atom(env);
      if (atom) atoms.push(this.postfix(atom));
    }
    if ((end === '&' || end === ROW_BREAK) && !env?.rows) this.fail(end === '&' ? '"&" is only allowed in matrices and aligned environments' : '"\\\\" is only allowed in matrices and aligned environments', endAt);
    this.fontStack = saved;
    atoms = gatherBodies(atoms);
    if (infix) {
      const numerator = gatherBodies(infix.numerator);
      const name = infix.name;
      const denominator = atoms;
      const brackets = name === 'choose' ? ['(', ')'] : name === 'brace' ? ['{', '}'] : name === 'brack' ? ['[', ']'] : null;
      atoms = [fraction(numerator, denominator, name === 'over', brackets)];
    }
    return { atoms, end, endAt };
  }

  /** A braced group or one atom, as a script or command argument. */
  argument(what: string, env: Env | null = null): Atom[] {
    const token = this.peek();
    if (token.kind === 'eof') this.fail(`${what} is missing its argument`, token.at);
    if (token.kind === 'char' && token.text === '{') {
      this.next();
      const inner = this.list(null, null);
      if (inner.end !== '}') this.fail(`${what} has an unclosed brace`, token.at);
      this.next();
      return inner.atoms;
    }
    if (token.kind === 'num') {
      // Only the first digit belongs to an unbraced argument, as in x^23 = x²3.
      this.next();
      this.pos = token.at + 1;
      return [text(token.text[0]!, this.fontStack, 'ord')];
    }
    if (token.kind === 'char' && (token.text === '}' || token.text === '&' || token.text === '^' || token.text === '_')) this.fail(`${what} is missing its argument`, token.at);
    const atom = this.atom(env);
    if (!atom) this.fail(`${what} is missing its argument`, token.at);
    return [atom];
  }

  postfix(base: Atom): Atom {
    let sub: Atom[] | null = null;
    let sup: Atom[] | null = null;
    let primes = 0;
    let target = base;
    for (;;) {
      const token = this.peek();
      if (token.kind === 'cmd' && (token.name === 'limits' || token.name === 'nolimits') && (target.k === 'op' || target.k === 'func')) {
        this.next();
        if (target.k === 'op') target = { ...target, side: token.name === 'nolimits' };
        else target = { ...target, below: token.name === 'limits' };
        continue;
      }
      if (token.kind !== 'char') break;
      if (token.text === "'") {
        if (sup) this.fail("a prime follows a superscript. Put the prime first, as in f'^2", token.at);
        this.next();
        primes += 1;
        continue;
      }
      if (token.text === '^') {
        this.next();
        if (sup) this.fail('there are two superscripts in a row. Put them in braces, as in x^{ab}', token.at);
        sup = this.argument('a superscript');
        continue;
      }
      if (token.text === '_') {
        this.next();
        if (sub) this.fail('there are two subscripts in a row. Put them in braces, as in x_{ab}', token.at);
        sub = this.argument('a subscript');
        continue;
      }
      break;
    }
    if (primes) {
      const marks = primes <= 4 ? ['′', '″', '‴', '⁗'][primes - 1]! : '′'.repeat(primes);
      sup = [text(marks, DEFAULT_FONT, 'ord'), ...(sup ?? [])];
    }
    if (!sub && !sup) return target;
    if (target.k === 'op' || target.k === 'func') {
      if ((sub && target.sub) || (sup && target.sup)) this.fail('there are two scripts of the same kind in a row');
      return { ...target, sub: sub ?? target.sub, sup: sup ?? target.sup };
    }
    return { k: 'scripts', base: target, sub, sup, role: target.role };
  }

  atom(env: Env | null): Atom | null {
    const token = this.next();
    switch (token.kind) {
      case 'eof':
        return null;
      case 'num':
        return text(token.text, this.fontStack, 'ord');
      case 'char':
        return this.charAtom(token.text, token.at);
      case 'cmd':
        return this.command(token.name, token.at, env);
    }
  }

  charAtom(ch: string, at: number): Atom | null {
    if (ch === '{') {
      const inner = this.list(null, null);
      if (inner.end !== '}') this.fail('a brace is not closed', at);
      this.next();
      return { k: 'group', items: inner.atoms, role: 'ord' };
    }
    if (ch === '}') this.fail('a closing brace has no opening brace', at);
    if (ch === '^' || ch === '_') this.fail(`"${ch}" has nothing before it to attach to`, at);
    if (ch === '~') return text('\u00A0', DEFAULT_FONT, 'ord');
    if (ch === '#') this.fail('"#" is not allowed in a formula', at);
    const shown = ch === '-' ? '−' : ch === '*' ? '∗' : ch;
    return text(shown, this.fontStack, charRole(ch));
  }

  command(name: string, at: number, env: Env | null): Atom | null {
    const symbol = SYMBOLS.get(name);
    if (symbol) {
      const font = symbol.upright && this.fontStack.style === null && !this.fontStack.script ? { ...this.fontStack, style: 'plain' as const } : this.fontStack;
      return text(symbol.text, font, symbol.role);
    }
    if (name in SPACES) return text(SPACES[name]!, DEFAULT_FONT, 'ord');
    if (IGNORED.has(name)) return null;
    if (IGNORED_WITH_ARGUMENT.has(name)) {
      this.rawArgument(`\\${name}`);
      return null;
    }
    if (name === 'hspace' || name === 'hspace*') {
      this.rawArgument('\\hspace');
      return text('\u2003', DEFAULT_FONT, 'ord');
    }
    const fn = FUNCTIONS.get(name);
    if (fn) return { k: 'func', name: fn.name, below: fn.below, sub: null, sup: null, body: null, role: 'ord' };
    if (name === 'operatorname' || name === 'operatorname*') {
      return { k: 'func', name: this.rawArgument('\\operatorname').trim(), below: name.endsWith('*'), sub: null, sup: null, body: null, role: 'ord' };
    }
    if (name in OPERATOR_COMMANDS) {
      const op = OPERATOR_COMMANDS[name as keyof typeof OPERATOR_COMMANDS];
      return { k: 'op', op, side: op.endsWith('ntegral'), sub: null, sup: null, body: null, role: 'ord' };
    }
    if (name in FONT_COMMANDS) {
      const saved = this.fontStack;
      const change = FONT_COMMANDS[name]!;
      let style = 'style' in change ? change.style ?? null : saved.style;
      // Monospace and the other alphabets keep an outer bold.
      if (!('style' in change) && saved.style === 'bold') style = 'bold';
      this.fontStack = { style, script: 'script' in change ? change.script ?? null : saved.script, normal: false };
      const items = this.argument(`\\${name}`);
      this.fontStack = saved;
      return { k: 'group', items, role: 'ord' };
    }
    if (name in TEXT_COMMANDS) return this.textArgument(name, TEXT_COMMANDS[name]!);
    if (name in ACCENT_COMMANDS) {
      const body = this.argument(`\\${name}`);
      return built('ord', () => new MathAccent({ accent: ACCENT_COMMANDS[name], children: parts(body) }));
    }
    if (name === 'overline' || name === 'underline') {
      const body = this.argument(`\\${name}`);
      return built('ord', () => new MathBar({ position: name === 'overline' ? 'top' : 'bot', children: parts(body) }));
    }
    if (name in BRACES) {
      const brace = BRACES[name]!;
      const body = this.argument(`\\${name}`);
      const next = this.peek();
      let label: Atom[] | null = null;
      if (next.kind === 'char' && next.text === (brace.position === 'top' ? '^' : '_')) {
        this.next();
        label = this.argument('a brace label');
      }
      return built('ord', () => new MathBrace({ kind: brace.kind, position: brace.position, children: parts(body), label: label ? parts(label) : undefined }));
    }
    switch (name) {
      case 'frac': case 'dfrac': case 'tfrac': case 'cfrac': {
        if (name === 'cfrac') this.optionalRaw();
        const numerator = this.argument(`\\${name}`);
        const denominator = this.argument(`\\${name}`);
        return fraction(numerator, denominator, true, null);
      }
      case 'nicefrac': case 'sfrac': {
        const numerator = this.argument(`\\${name}`);
        const denominator = this.argument(`\\${name}`);
        return built('ord', () => new MathPlainFraction({ type: 'skw', numerator: parts(numerator), denominator: parts(denominator) }));
      }
      case 'binom': case 'dbinom': case 'tbinom': {
        const numerator = this.argument(`\\${name}`);
        const denominator = this.argument(`\\${name}`);
        return fraction(numerator, denominator, false, ['(', ')']);
      }
      case 'sqrt': {
        const degreeText = this.optionalRaw();
        const degree = degreeText === null ? null : this.sub(degreeText, this.pos - degreeText.length - 1);
        const body = this.argument('\\sqrt');
        return built('ord', () => new MathRadical({ children: parts(body) as MathComponent[], degree: degree ? (parts(degree) as MathComponent[]) : undefined }));
      }
      case 'left':
        return this.leftRight(at);
      case 'right':
      case 'middle':
        this.fail(`\\${name} has no \\left before it`, at);
      // falls through: fail never returns
      case 'big': case 'Big': case 'bigg': case 'Bigg':
        return text(this.delimiter(`\\${name}`), DEFAULT_FONT, 'ord');
      case 'bigl': case 'Bigl': case 'biggl': case 'Biggl':
        return text(this.delimiter(`\\${name}`), DEFAULT_FONT, 'open');
      case 'bigr': case 'Bigr': case 'biggr': case 'Biggr':
        return text(this.delimiter(`\\${name}`), DEFAULT_FONT, 'close');
      case 'bigm': case 'Bigm': case 'biggm': case 'Biggm':
        return text(this.delimiter(`\\${name}`), DEFAULT_FONT, 'rel');
      case 'overset': case 'underset': case 'stackrel': {
        const over = this.argument(`\\${name}`);
        const base = this.argument(`\\${name}`);
        const position = name === 'underset' ? 'lower' : 'upper';
        return built(name === 'stackrel' ? 'rel' : 'ord', () => new MathLimitPlace({ position, children: parts(base), limit: parts(over) }));
      }
      case 'boxed': {
        const body = this.argument('\\boxed');
        return built('ord', () => new MathBox({ children: parts(body) }));
      }
      case 'fbox': {
        const body = this.textArgument('fbox', null);
        return built('ord', () => new MathBox({ children: parts([body]) }));
      }
      case 'cancel': case 'bcancel': case 'xcancel': {
        const body = this.argument(`\\${name}`);
        const strikes = name === 'cancel' ? (['diagonalUp'] as const) : name === 'bcancel' ? (['diagonalDown'] as const) : (['diagonalUp', 'diagonalDown'] as const);
        return built('ord', () => new MathBox({ children: parts(body), borders: [], strikes }));
      }
      case 'phantom': case 'hphantom': case 'vphantom': {
        const body = this.argument(`\\${name}`);
        return built('ord', () => new MathPhantom({ children: parts(body), width: name !== 'vphantom', height: name !== 'hphantom', depth: name !== 'hphantom' }));
      }
      case 'smash': {
        const which = this.optionalRaw();
        const body = this.argument('\\smash');
        return built('ord', () => new MathPhantom({ children: parts(body), show: true, height: which === 'b', depth: which === 't' }));
      }
      case 'mathstrut':
        return built('ord', () => new MathPhantom({ children: [new MathRun('(')], width: false }));
      case 'not': {
        const next = this.atom(env);
        if (!next || next.k !== 'text') this.fail('\\not must be followed by a relation', at);
        const negated = NEGATIONS[next.text] ?? `${next.text}\u0338`;
        return text(negated, next.font, 'rel');
      }
      case 'bmod': case 'mod':
        return text('mod', { ...DEFAULT_FONT, style: 'plain' }, 'bin');
      case 'pmod': case 'pod': {
        const body = this.argument(`\\${name}`);
        const inner = name === 'pmod' ? [text('mod\u2005', { ...DEFAULT_FONT, style: 'plain' }, 'ord'), ...body] : body;
        return built('ord', () => new MathBrackets({ items: [parts(inner)] }));
      }
      case 'substack': {
        this.skipSpace();
        if (this.src[this.pos] !== '{') this.fail('\\substack expects an argument in braces');
        this.pos += 1;
        const rows = this.rows('}', at);
        this.expectChar('}', '\\substack');
        return built('ord', () => new MathMatrix({ rows: rows.rows.map((row) => [parts(row.flat())]) }));
      }
      case 'tag': case 'tag*': {
        const label = this.rawArgument('\\tag');
        return { k: 'tag', text: name === 'tag' ? `(${label})` : label, role: 'ord' };
      }
      case 'textcolor': {
        this.rawArgument('\\textcolor');
        return { k: 'group', items: this.argument('\\textcolor'), role: 'ord' };
      }
      case 'mathop': case 'mathbin': case 'mathrel': case 'mathord': case 'mathopen': case 'mathclose': case 'mathpunct': case 'mathinner': {
        const roles: Record<string, Role> = { mathbin: 'bin', mathrel: 'rel', mathopen: 'open', mathclose: 'close', mathpunct: 'punct' };
        return { k: 'group', items: this.argument(`\\${name}`), role: roles[name] ?? 'ord' };
      }
      case 'begin':
        return this.environment(at);
      case 'end':
        this.fail('\\end has no \\begin', at);
      // falls through: fail never returns
      default:
        if (name in X_ARROWS) {
          const below = this.optionalRaw();
          const belowAtoms = below === null ? null : this.sub(below, this.pos - below.length - 1);
          const above = this.argument(`\\${name}`);
          const arrow = X_ARROWS[name]!;
          return built('rel', () => {
            let part: MathPart = new MathLimitPlace({ position: 'upper', children: [new MathRun(arrow)], limit: parts(above) });
            if (belowAtoms) part = new MathLimitPlace({ position: 'lower', children: [part], limit: parts(belowAtoms) });
            return part;
          });
        }
        if (name === ROW_BREAK) this.fail('"\\\\" is only allowed in matrices and aligned environments', at);
        this.fail(`unknown command \\${name}`, at);
    }
  }

  /** Reads a nested piece of the source (an optional argument) with positions kept. */
  sub(source: string, start: number): Atom[] {
    const inner = new Parser(source, this.offset + start, this.full);
    inner.fontStack = this.fontStack;
    const read = inner.list(null, null);
    if (read.end !== 'eof') inner.fail('an optional argument holds an unbalanced brace', read.endAt);
    return read.atoms;
  }

  delimiter(what: string): string {
    const token = this.next();
    if (token.kind === 'char') {
      if (token.text === '.') return '';
      if ('()[]|/<>'.includes(token.text)) return token.text === '<' ? '⟨' : token.text === '>' ? '⟩' : token.text;
    }
    if (token.kind === 'cmd' && token.name in DELIM_COMMANDS) return DELIM_COMMANDS[token.name]!;
    if (token.kind === 'cmd' && SYMBOLS.get(token.name)?.role === 'rel') return SYMBOLS.get(token.name)!.text;
    this.fail(`${what} expects a delimiter`, token.at);
  }

  leftRight(at: number): Atom {
    const open = this.delimiter('\\left');
    const items: Atom[][] = [];
    const middles: string[] = [];
    for (;;) {
      const read = this.list(null, null);
      items.push(read.atoms);
      if (read.end === 'eof') this.fail('\\left has no \\right', at);
      if (read.end === 'middle') {
        this.next();
        middles.push(this.delimiter('\\middle'));
        continue;
      }
      if (read.end === 'right') {
        this.next();
        const close = this.delimiter('\\right');
        const same = middles.every((m) => m === middles[0]);
        if (middles.length && same) return built('ord', () => new MathBrackets({ open, close, separator: middles[0] || undefined, items: items.map(parts) }));
        const flat: Atom[] = [];
        items.forEach((item, index) => {
          if (index > 0) flat.push(text(middles[index - 1]!, DEFAULT_FONT, 'rel'));
          flat.push(...item);
        });
        return built('ord', () => new MathBrackets({ open, close, items: [parts(flat)] }));
      }
      this.fail(read.end === '}' ? 'a closing brace comes before \\right' : '"&" and "\\\\" are not allowed inside \\left … \\right', read.endAt);
    }
  }

  /** Rows of cells up to `\end` (or the closing character); the last empty untagged row is dropped. */
  rows(closing: string | null, at: number): { rows: Atom[][][]; tags: (string | null)[] } {
    const rows: Atom[][][] = [];
    const tags: (string | null)[] = [];
    let row: Atom[][] = [];
    let tag: string | null = null;
    for (;;) {
      const read = this.list(closing, { rows: true });
      const cell = read.atoms.filter((atom) => {
        if (atom.k !== 'tag') return true;
        tag = atom.text;
        return false;
      });
      row.push(cell);
      if (read.end === '&') {
        this.next();
        continue;
      }
      rows.push(row);
      tags.push(tag);
      row = [];
      tag = null;
      if (read.end === ROW_BREAK) {
        this.next();
        this.optionalRaw();
        continue;
      }
      if (read.end === 'end' || read.end === '}' || read.end === 'eof' || read.end === 'close' || read.end === '$') break;
      this.fail(read.end === 'right' ? '\\right has no \\left' : '\\middle has no \\left', read.endAt);
    }
    const last = rows[rows.length - 1];
    if (rows.length > 1 && last && last.every((cell) => cell.length === 0) && tags[tags.length - 1] === null) {
      rows.pop();
      tags.pop();
    }
    if (rows.length === 0) this.fail('an environment holds no rows', at);
    return { rows, tags };
  }

  environment(at: number): Atom {
    const name = this.rawArgument('\\begin').trim();
    let align: ('left' | 'center' | 'right')[] | null = null;
    const known = name in MATRIX_ENVS || name.replace(/\*$/, '') in MATRIX_ENVS || ['array', 'subarray', 'cases', 'dcases', 'rcases', 'drcases'].includes(name) || ARRAY_ENVS.has(name) || PLAIN_ENVS.has(name);
    if (!known) this.fail(`unknown environment ${name}`, at);
    if (name.endsWith('matrix*')) {
      const spec = this.optionalRaw();
      if (spec) align = [columnAlign(spec.trim())];
    }
    if (name === 'array' || name === 'subarray') {
      const spec = this.rawArgument(`\\begin{${name}}`).replace(/[@!]\{[^}]*\}/g, '').replace(/\{[^}]*\}/g, '').replace(/[|\s]/g, '');
      align = [...spec].filter((c) => 'lcrpmb'.includes(c)).map(columnAlign);
    }
    if (name === 'alignat' || name === 'alignedat' || name === 'alignat*') this.rawArgument(`\\begin{${name}}`);
    const content = this.rows(null, at);
    const endToken = this.next();
    if (endToken.kind !== 'cmd' || endToken.name !== 'end') this.fail(`\\begin{${name}} has no \\end`, at);
    const endName = this.rawArgument('\\end').trim();
    if (endName !== name) this.fail(`\\begin{${name}} ends with \\end{${endName}}`, endToken.at);
    const { rows, tags } = content;
    const base = name.replace(/\*$/, '');
    if (base in MATRIX_ENVS || name === 'array' || name === 'subarray') {
      const columns = Math.max(...rows.map((r) => r.length));
      const aligns = align && align.length === 1 ? Array(columns).fill(align[0]) : align ? Array.from({ length: columns }, (_, i) => align![i] ?? 'center') : 'center';
      const brackets = MATRIX_ENVS[base] ?? undefined;
      return built('ord', () => new MathMatrix({ rows: rows.map((r) => r.map(parts)), align: aligns, brackets }));
    }
    if (['cases', 'dcases', 'rcases', 'drcases'].includes(name)) {
      const cases = rows.map((row, index) => {
        if (row.length > 2) this.fail(`case ${index + 1} has more than two parts`, at);
        return row;
      });
      return built('ord', () => new MathCases({ closing: name.includes('rcases'), cases: cases.map((row) => ({ value: parts(row[0] ?? []), condition: row.length > 1 ? parts(row[1]!) : undefined })) }));
    }
    if (PLAIN_ENVS.has(name) && rows.length === 1 && tags[0] === null) return { k: 'group', items: rows[0]!.flat(), role: 'ord' };
    return built('ord', () => equationArray(rows, tags));
  }

  /** A text command's braced argument, in normal text with its typographic ligatures. */
  textArgument(name: string, style: FontStyle | null): Atom {
    this.skipSpace();
    if (this.src[this.pos] !== '{') this.fail(`\\${name} expects an argument in braces`);
    this.pos += 1;
    const items: Atom[] = [];
    const font: Font = { style: style ?? 'plain', script: null, normal: true };
    let buffer = '';
    const flush = () => {
      if (buffer) items.push(text(buffer, font, 'ord'));
      buffer = '';
    };
    for (;;) {
      const ch = this.src[this.pos];
      if (ch === undefined) this.fail(`\\${name} has an unclosed brace`);
      if (ch === '}') {
        this.pos += 1;
        break;
      }
      if (ch === '{') {
        flush();
        items.push(this.textArgument(name, style));
        continue;
      }
      if (ch === '$') {
        flush();
        this.pos += 1;
        const inner = this.list('$', null);
        if (inner.end !== '$') this.fail('maths inside text has no closing "$"', inner.endAt);
        this.pos = inner.endAt + 1;
        items.push(...inner.atoms);
        continue;
      }
      if (ch === '\\') {
        const rest = this.src.slice(this.pos + 1);
        const command = /^[a-zA-Z]+/.exec(rest)?.[0] ?? rest[0] ?? '';
        const at = this.pos;
        if (!command) this.fail('a backslash ends the LaTeX, with no command after it');
        this.pos += 1 + command.length;
        if ('&%$#_{}'.includes(command) && command.length === 1) buffer += command;
        else if (command === 'textbackslash') buffer += '\\';
        else if (command === 'ldots' || command === 'dots' || command === 'textellipsis') buffer += '…';
        else if (command in SPACES) buffer += SPACES[command];
        else if (command in TEXT_COMMANDS) {
          flush();
          items.push(this.textArgument(command, TEXT_COMMANDS[command] ?? style));
        } else this.fail(`unknown command \\${command} in text`, at);
        if (/^[a-zA-Z]/.test(command)) while (this.src[this.pos] === ' ' && command !== ' ') this.pos += 1;
        continue;
      }
      const rest = this.src.slice(this.pos);
      const ligature = TEXT_LIGATURES.find(([from]) => rest.startsWith(from));
      if (ligature) {
        buffer += ligature[1];
        this.pos += ligature[0].length;
        continue;
      }
      if (/\s/.test(ch)) {
        if (!buffer.endsWith(' ')) buffer += ' ';
        this.pos += 1;
        continue;
      }
      buffer += ch;
      this.pos += 1;
    }
    flush();
    return { k: 'group', items, role: 'ord' };
  }
}

function columnAlign(spec: string): 'left' | 'center' | 'right' {
  return spec === 'r' ? 'right' : spec === 'c' ? 'center' : 'left';
}

function text(value: string, font: Font, role: Role): Atom {
  return { k: 'text', text: value, font, role };
}

function built(role: Role, build: () => MathPart): Atom {
  return { k: 'built', role, build };
}

function fraction(numerator: Atom[], denominator: Atom[], bar: boolean, brackets: readonly string[] | null): Atom {
  return built('ord', () => {
    const fractionPart: MathPart = bar
      ? new MathFraction({ numerator: parts(numerator) as MathComponent[], denominator: parts(denominator) as MathComponent[] })
      : new MathPlainFraction({ type: 'noBar', numerator: parts(numerator), denominator: parts(denominator) });
    return brackets ? new MathBrackets({ open: brackets[0], close: brackets[1], items: [[fractionPart]] }) : fractionPart;
  });
}

function equationArray(rows: Atom[][][], tags: (string | null)[]): MathPart {
  return new MathEquationArray({
    rows: rows.map((row) => row.map(parts)),
    numbers: tags.map((tag) => (tag === null ? null : [new MathStyledRun(tag, { style: 'p' })])),
  });
}

/** Large operators and functions take the atoms after them as their body (right to left, so nested ones bind first). */
function gatherBodies(atoms: Atom[]): Atom[] {
  const out = [...atoms];
  for (let at = out.length - 1; at >= 0; at -= 1) {
    const atom = out[at]!;
    if ((atom.k !== 'op' && atom.k !== 'func') || atom.body) continue;
    let end = at + 1;
    let depth = 0;
    for (; end < out.length; end += 1) {
      const next = out[end]!;
      const first = end === at + 1;
      if (next.role === 'open') depth += 1;
      if (next.role === 'close') {
        if (depth === 0) break;
        depth -= 1;
      }
      if (depth > 0) continue;
      if (next.role === 'rel' || next.role === 'punct') break;
      if (!first && (next.role === 'add' || next.k === 'op' || next.k === 'func' || (next.k === 'scripts' && (next.base.k === 'op' || next.base.k === 'func')))) break;
    }
    const body = out.slice(at + 1, end);
    out.splice(at, end - at, { ...atom, body });
  }
  return out;
}

const STYLE_CODE: Record<FontStyle, 'p' | 'b' | 'i' | 'bi'> = { plain: 'p', bold: 'b', italic: 'i', boldItalic: 'bi' };

function run(value: string, font: Font): MathPart {
  if (font.style === null && !font.script && !font.normal) return new MathRun(value);
  return new MathStyledRun(value, { style: font.style ? STYLE_CODE[font.style] : undefined, script: font.script ?? undefined, normalText: font.normal });
}

function sameFont(a: Font, b: Font): boolean {
  return a.style === b.style && a.script === b.script && a.normal === b.normal;
}

/** Converts atoms into equation parts, merging adjacent text of the same font into one run. */
function parts(atoms: readonly Atom[]): MathPart[] {
  const out: MathPart[] = [];
  let pending: { text: string; font: Font } | null = null;
  const flush = () => {
    if (pending) out.push(run(pending.text, pending.font));
    pending = null;
  };
  for (const atom of atoms) {
    if (atom.k === 'text') {
      if (pending && sameFont((pending as { font: Font }).font, atom.font)) (pending as { text: string }).text += atom.text;
      else {
        flush();
        pending = { text: atom.text, font: atom.font };
      }
      continue;
    }
    if (atom.k === 'group') {
      flush();
      out.push(...parts(atom.items));
      continue;
    }
    flush();
    if (atom.k === 'tag') continue;
    out.push(part(atom));
  }
  flush();
  return out;
}

function part(atom: Atom): MathPart {
  switch (atom.k) {
    case 'built':
      return atom.build();
    case 'scripts': {
      const base = parts([atom.base]) as MathComponent[];
      const children = base.length ? base : (parts([text('\u200B', DEFAULT_FONT, 'ord')]) as MathComponent[]);
      if (atom.sub && atom.sup) return new MathSubSuperScript({ children, subScript: parts(atom.sub) as MathComponent[], superScript: parts(atom.sup) as MathComponent[] });
      if (atom.sub) return new MathSubScript({ children, subScript: parts(atom.sub) as MathComponent[] });
      return new MathSuperScript({ children, superScript: parts(atom.sup!) as MathComponent[] });
    }
    case 'op':
      return new MathLargeOperator({
        operator: atom.op,
        limits: atom.side ? 'side' : 'aboveBelow',
        subScript: atom.sub ? parts(atom.sub) : undefined,
        superScript: atom.sup ? parts(atom.sup) : undefined,
        children: parts(atom.body ?? []),
      });
    case 'func': {
      const name: MathPart = new MathStyledRun(atom.name, { style: 'p' });
      let head: MathPart = name;
      if (atom.below) {
        if (atom.sub) head = new MathLimitPlace({ position: 'lower', children: [head], limit: parts(atom.sub) });
        if (atom.sup) head = new MathLimitPlace({ position: 'upper', children: [head], limit: parts(atom.sup) });
      } else if (atom.sub && atom.sup) head = new MathSubSuperScript({ children: [name as unknown as MathComponent], subScript: parts(atom.sub) as MathComponent[], superScript: parts(atom.sup) as MathComponent[] });
      else if (atom.sub) head = new MathSubScript({ children: [name as unknown as MathComponent], subScript: parts(atom.sub) as MathComponent[] });
      else if (atom.sup) head = new MathSuperScript({ children: [name as unknown as MathComponent], superScript: parts(atom.sup) as MathComponent[] });
      const body = parts(atom.body ?? []);
      if (head === name && !atom.sub && !atom.sup) return new MathFunction({ name: [name as unknown as MathComponent], children: body as MathComponent[] });
      return new MathNamedFunction({ name: [head], children: body });
    }
    default:
      return parts([atom])[0]!;
  }
}

function stripOuter(source: string): { inner: string; offset: number } {
  const trimmed = source.trim();
  const lead = source.indexOf(trimmed);
  for (const [open, close] of [['$$', '$$'], ['\\[', '\\]'], ['\\(', '\\)'], ['$', '$']] as const) {
    if (trimmed.length >= open.length + close.length && trimmed.startsWith(open) && trimmed.endsWith(close)) {
      return { inner: trimmed.slice(open.length, trimmed.length - close.length), offset: lead + open.length };
    }
  }
  return { inner: source, offset: 0 };
}

/**
 * Reads a LaTeX formula into Word equation parts. Several rows or a tag give one equation array.
 * Throws `LatexError` ("latexToMath: <reason>, at character N of "<excerpt>"") on anything it does
 * not understand.
 */
export function latexToMath(source: string): MathPart[] {
  const { inner, offset } = stripOuter(source);
  const parser = new Parser(inner, offset, source);
  const { rows, tags } = parser.rows(null, 0);
  const endToken = parser.peek();
  if (endToken.kind !== 'eof') {
    if (endToken.kind === 'cmd' && endToken.name === 'end') parser.fail('\\end has no \\begin', endToken.at);
    if (endToken.kind === 'char' && endToken.text === '}') parser.fail('a closing brace has no opening brace', endToken.at);
    if (endToken.kind === 'char' && endToken.text === '$') parser.fail('"$" is only allowed to end maths inside text', endToken.at);
    parser.fail('unexpected input', endToken.at);
  }
  if (rows.length === 1 && tags[0] === null) {
    const row = rows[0]!;
    if (row.length > 1) return [equationArray(rows, tags)];
    return parts(row[0]!);
  }
  return [equationArray(rows, tags)];
}
