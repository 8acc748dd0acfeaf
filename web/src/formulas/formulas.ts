// Spreadsheet formulas in table cells ("=SUM(A2:A)"), with a parser of their own: table text is outside
// input, so it is never handed to the script engine.

export type FormulaResult = { value: number } | { error: true } | null;

export const LIST_FUNCTIONS = ['SUM', 'PRODUCT', 'AVG', 'AVERAGE', 'MEDIAN', 'MIN', 'MAX', 'COUNT'] as const;
export const SCALAR_FUNCTIONS = ['ABS', 'SQRT', 'SIGN', 'CEIL', 'FLOOR', 'ROUND', 'LOG', 'RAND'] as const;
export const CONSTANTS = ['PI', 'E', 'TAU', 'PHI'] as const;
/** Every name a formula may use, for the editor's suggestions. */
export const FORMULA_NAMES: readonly string[] = [...LIST_FUNCTIONS, ...SCALAR_FUNCTIONS, ...CONSTANTS];

const CONSTANT_VALUES: Record<string, number> = { PI: Math.PI, E: Math.E, TAU: 2 * Math.PI, PHI: (1 + Math.sqrt(5)) / 2 };
const ARGUMENT_COUNTS: Record<string, [number, number]> = {
  ABS: [1, 1], SQRT: [1, 1], SIGN: [1, 1], CEIL: [1, 1], FLOOR: [1, 1], ROUND: [1, 2], LOG: [1, 2], RAND: [0, 0],
};

type Ref = { column: number; row: number };
type Node =
  | { kind: 'number'; value: number }
  | { kind: 'ref'; ref: Ref }
  | { kind: 'range'; from: Ref; to: Ref | { column: number; row: null } }
  | { kind: 'name'; name: string }
  | { kind: 'call'; name: string; args: Node[]; position: number }
  | { kind: 'negate'; operand: Node }
  | { kind: 'power'; base: Node; exponent: Node }
  // Runs of "+ -" or "* /" are kept flat, so a long sum is no deep tree to walk.
  | { kind: 'chain'; first: Node; rest: { operator: '+' | '-' | '*' | '/'; operand: Node }[] };

class FormulaError extends Error {}

// Table text comes from received files too, so one formula's work is bounded: longer or deeper formulas, and
// ranges over more cells, make that cell an error instead of freezing or overflowing the stack of the render.
const MAX_FORMULA_LENGTH = 2_000;
const MAX_NESTING = 64;
const MAX_VISITED_CELLS = 20_000;
// A backstop for tables of thousands of such formulas: past it the remaining ranges are errors.
const MAX_TABLE_VISITS = 2_000_000;
// Cells whose formulas wait on one another are evaluated by recursion; past this many nested steps the chain is
// resumed from its far end, so the recursion stays shallow whatever the table holds. One formula alone, bounded
// by its nesting, always fits.
const MAX_DEPTH = 400;

export function isFormulaCell(text: string): boolean {
  const trimmed = text.trim();
  return trimmed.startsWith('=') && trimmed.length > 1;
}

type Token = { type: 'number' | 'word' | 'symbol'; text: string };

function tokenize(source: string): Token[] {
  const tokens: Token[] = [];
  const pattern = /\s*(?:(\d+(?:\.\d*)?|\.\d+)|([A-Za-z]+\d*)|([-+*/^(),:]))/y;
  const end = source.trimEnd().length;
  let index = 0;
  while (index < end) {
    pattern.lastIndex = index;
    const match = pattern.exec(source);
    if (!match) throw new FormulaError('syntax');
    if (match[1] !== undefined) tokens.push({ type: 'number', text: match[1] });
    else if (match[2] !== undefined) tokens.push({ type: 'word', text: match[2] });
    else tokens.push({ type: 'symbol', text: match[3]! });
    index = pattern.lastIndex;
  }
  return tokens;
}

function columnIndex(letters: string): number {
  let index = 0;
  for (const letter of letters.toUpperCase()) index = index * 26 + (letter.charCodeAt(0) - 64);
  return index - 1;
}

function parse(source: string): Node {
  if (source.length > MAX_FORMULA_LENGTH) throw new FormulaError('too long');
  const tokens = tokenize(source);
  let position = 0;
  let callCount = 0;
  let depth = 0;
  const peek = (): Token | undefined => tokens[position];
  const isSymbol = (text: string): boolean => peek()?.type === 'symbol' && peek()!.text === text;
  const expect = (text: string): void => {
    if (!isSymbol(text)) throw new FormulaError('syntax');
    position += 1;
  };

  const chain = (operators: readonly string[], operand: () => Node): Node => {
    const first = operand();
    const rest: Extract<Node, { kind: 'chain' }>['rest'] = [];
    while (operators.some(isSymbol)) {
      const operator = tokens[position++]!.text as '+' | '-' | '*' | '/';
      rest.push({ operator, operand: operand() });
    }
    return rest.length === 0 ? first : { kind: 'chain', first, rest };
  };
  const sum = (): Node => chain(['+', '-'], product);
  const product = (): Node => chain(['*', '/'], factor);
  // Every way of nesting (parentheses, calls, signs, powers) passes through here, so one count bounds them all.
  const factor = (): Node => {
    if (++depth > MAX_NESTING) throw new FormulaError('too deep');
    try {
      if (isSymbol('-')) {
        position += 1;
        return { kind: 'negate', operand: factor() };
      }
      if (isSymbol('+')) {
        position += 1;
        return factor();
      }
      const base = primary(false);
      if (isSymbol('^')) {
        position += 1;
        return { kind: 'power', base, exponent: factor() };
      }
      return base;
    } finally {
      depth -= 1;
    }
  };
  const primary = (rangeAllowed: boolean): Node => {
    const token = peek();
    if (!token) throw new FormulaError('syntax');
    position += 1;
    if (token.type === 'number') return { kind: 'number', value: Number(token.text) };
    if (token.type === 'symbol') {
      if (token.text !== '(') throw new FormulaError('syntax');
      const inner = sum();
      expect(')');
      return inner;
    }
    const reference = /^([A-Za-z]+)(\d+)$/.exec(token.text);
    if (reference) {
      const ref: Ref = { column: columnIndex(reference[1]!), row: Number(reference[2]) - 1 };
      if (!isSymbol(':')) return { kind: 'ref', ref };
      if (!rangeAllowed) throw new FormulaError('range outside a function');
      position += 1;
      const end = peek();
      if (end?.type !== 'word') throw new FormulaError('syntax');
      position += 1;
      const endRef = /^([A-Za-z]+)(\d+)?$/.exec(end.text);
      if (!endRef) throw new FormulaError('syntax');
      const to = endRef[2] === undefined
        ? { column: columnIndex(endRef[1]!), row: null }
        : { column: columnIndex(endRef[1]!), row: Number(endRef[2]) - 1 };
      return { kind: 'range', from: ref, to };
    }
    const name = token.text.toUpperCase();
    if (isSymbol('(')) {
      position += 1;
      const args: Node[] = [];
      if (!isSymbol(')')) {
        do {
          args.push(argument());
        } while (isSymbol(',') && (position += 1) > 0);
      }
      expect(')');
      if (name in CONSTANT_VALUES && args.length === 0) return { kind: 'name', name };
      return { kind: 'call', name, args, position: callCount++ };
    }
    return { kind: 'name', name };
  };
  const argument = (): Node => {
    const start = position;
    const token = peek();
    if (token?.type === 'word' && /^[A-Za-z]+\d+$/.test(token.text) && tokens[position + 1]?.text === ':') {
      const range = primary(true);
      if (isSymbol(',') || isSymbol(')')) return range;
      position = start;
    }
    return sum();
  };

  const node = sum();
  if (position !== tokens.length) throw new FormulaError('syntax');
  return node;
}

const randomCache = new Map<string, number>();
const RANDOM_CACHE_LIMIT = 500;

function cachedRandom(key: string): number {
  let value = randomCache.get(key);
  if (value === undefined) {
    if (randomCache.size >= RANDOM_CACHE_LIMIT) randomCache.clear();
    value = Math.random();
    randomCache.set(key, value);
  }
  return value;
}

const CURRENCY = /^(-?)[$€£¥]|[$€£¥]$/;
const PLAIN_NUMBER = /^-?(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?$|^-?\.\d+$/;

/** A data cell's number, or null when the text is not one. */
export function cellNumber(text: string): number | null {
  const trimmed = text.trim().replace(CURRENCY, '$1').trim();
  if (!PLAIN_NUMBER.test(trimmed)) return null;
  return Number(trimmed.replace(/,/g, ''));
}

/**
 * Rounds half away from zero to `digits` decimals. Arithmetic only: a decimal such as 1.005 is stored a hair
 * below itself, so a value within a few units of the last place below the half still rounds up.
 */
function roundTo(value: number, digits: number): number {
  const scale = 10 ** digits;
  const scaled = Math.abs(value) * scale;
  // From 2^52 on every number is whole, so there is nothing left to round (and the nudge would change it).
  if (!(scaled < 2 ** 52)) return value;
  const rounded = Math.floor(scaled + 0.5 + scaled * Number.EPSILON * 4) / scale;
  return value < 0 ? -rounded : rounded;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** Thrown when evaluating `cell` would nest the recursion too deep: the caller evaluates that cell first. */
class Deeper {
  constructor(readonly cell: string) {}
}

type Evaluation = { row: number; column: number; formula: string; visited: number };

/**
 * Evaluates every formula of a table given as a grid of cell texts (the header row included); answers a grid
 * of the same shape: null for a cell that is no formula, `{ value }` or `{ error: true }`.
 */
export function evaluateTableFormulas(grid: readonly (readonly string[])[]): FormulaResult[][] {
  const results: FormulaResult[][] = grid.map((row) => row.map(() => null));
  const width = grid.reduce((widest, row) => Math.max(widest, row.length), 0);
  const state = new Map<string, 'visiting' | 'done'>();
  const stack: string[] = [];
  const onCycle = new Set<string>();
  const key = (row: number, column: number) => `${row}:${column}`;
  let depth = 0;
  let tableVisits = 0;
  // Cells whose evaluation was broken off, by the place in the waiting list of the cell they wait on.
  const waitingOwner = new Map<string, number>();
  let aborted: string[] = [];

  const cellValue = (row: number, column: number): { value: number } | { empty: true } | null => {
    const text = grid[row]?.[column];
    if (text === undefined) return null;
    if (isFormulaCell(text)) {
      const result = evaluateCell(row, column, false);
      return result && 'value' in result ? result : null;
    }
    if (text.trim() === '') return { empty: true };
    const number = cellNumber(text);
    return number === null ? null : { value: number };
  };

  const finish = (row: number, column: number, result: FormulaResult): FormulaResult => {
    state.set(key(row, column), 'done');
    results[row]![column] = result;
    return result;
  };

  const evaluateCell = (row: number, column: number, root: boolean): FormulaResult => {
    const id = key(row, column);
    const seen = state.get(id);
    if (seen === 'visiting') {
      for (let index = stack.indexOf(id); index < stack.length; index += 1) onCycle.add(stack[index]!);
      return { error: true };
    }
    if (seen === 'done') return results[row]![column]!;
    if (!root && (depth > MAX_DEPTH || waitingOwner.has(id))) throw new Deeper(id);
    state.set(id, 'visiting');
    stack.push(id);
    const formula = grid[row]![column]!.trim().slice(1);
    let result: FormulaResult;
    try {
      const value = evaluate(parse(formula), { row, column, formula, visited: 0 });
      result = Number.isFinite(value) ? { value } : { error: true };
    } catch (error) {
      if (!(error instanceof FormulaError)) {
        // Unwinding to resume from the far cell: this one starts again later, from scratch.
        if (error instanceof Deeper) {
          state.delete(id);
          stack.pop();
          aborted.push(id);
        }
        throw error;
      }
      result = { error: true };
    }
    stack.pop();
    return finish(row, column, onCycle.has(id) ? { error: true } : result);
  };

  const rangeValues = (node: Extract<Node, { kind: 'range' }>, at: Evaluation): number[] => {
    const lastRow = node.to.row ?? grid.length - 1;
    // Only the table's own cells are visited, however far the range's names reach.
    const firstRow = Math.max(0, Math.min(node.from.row, lastRow));
    const endRow = Math.min(grid.length - 1, Math.max(node.from.row, lastRow));
    const firstColumn = Math.max(0, Math.min(node.from.column, node.to.column));
    const endColumn = Math.min(width - 1, Math.max(node.from.column, node.to.column));
    if (endRow < firstRow || endColumn < firstColumn) return [];
    const cells = (endRow - firstRow + 1) * (endColumn - firstColumn + 1);
    at.visited += cells;
    tableVisits += cells;
    if (at.visited > MAX_VISITED_CELLS || tableVisits > MAX_TABLE_VISITS) throw new FormulaError('too many cells');
    const values: number[] = [];
    for (let row = firstRow; row <= endRow; row += 1) {
      for (let column = firstColumn; column <= endColumn; column += 1) {
        if (row === at.row && column === at.column) continue;
        const cell = cellValue(row, column);
        if (cell && 'value' in cell) values.push(cell.value);
      }
    }
    return values;
  };

  const evaluate = (node: Node, at: Evaluation): number => {
    depth += 1;
    try {
      return evaluateNode(node, at);
    } finally {
      depth -= 1;
    }
  };

  const evaluateNode = (node: Node, at: Evaluation): number => {
    switch (node.kind) {
      case 'number': return node.value;
      case 'ref': {
        const cell = cellValue(node.ref.row, node.ref.column);
        if (cell === null) throw new FormulaError('no value');
        return 'value' in cell ? cell.value : 0;
      }
      case 'range': throw new FormulaError('range outside a function');
      case 'name': {
        const value = CONSTANT_VALUES[node.name];
        if (value === undefined) throw new FormulaError('unknown name');
        return value;
      }
      case 'negate': return -evaluate(node.operand, at);
      case 'power': {
        const base = evaluate(node.base, at);
        return base ** evaluate(node.exponent, at);
      }
      case 'chain': {
        let value = evaluate(node.first, at);
        for (const { operator, operand } of node.rest) {
          const right = evaluate(operand, at);
          if (operator === '+') value += right;
          else if (operator === '-') value -= right;
          else if (operator === '*') value *= right;
          else {
            if (right === 0) throw new FormulaError('division by zero');
            value /= right;
          }
        }
        return value;
      }
      case 'call': {
        if ((LIST_FUNCTIONS as readonly string[]).includes(node.name)) {
          const values = node.args.flatMap((arg) => (arg.kind === 'range' ? rangeValues(arg, at) : [evaluate(arg, at)]));
          if (node.name === 'SUM') return values.reduce((total, value) => total + value, 0);
          if (node.name === 'COUNT') return values.length;
          if (values.length === 0) throw new FormulaError('no values');
          switch (node.name) {
            case 'PRODUCT': return values.reduce((total, value) => total * value, 1);
            case 'AVG': case 'AVERAGE': return values.reduce((total, value) => total + value, 0) / values.length;
            case 'MEDIAN': return median(values);
            case 'MIN': return values.reduce((least, value) => Math.min(least, value));
            default: return values.reduce((most, value) => Math.max(most, value));
          }
        }
        const counts = ARGUMENT_COUNTS[node.name];
        if (!counts) throw new FormulaError('unknown name');
        if (node.args.length < counts[0] || node.args.length > counts[1]) throw new FormulaError('argument count');
        if (node.args.some((arg) => arg.kind === 'range')) throw new FormulaError('range outside a list function');
        const args = node.args.map((arg) => evaluate(arg, at));
        const first = args[0] ?? 0;
        switch (node.name) {
          case 'ABS': return Math.abs(first);
          case 'SQRT':
            if (first < 0) throw new FormulaError('negative root');
            return Math.sqrt(first);
          case 'SIGN': return Math.sign(first);
          case 'CEIL': return Math.ceil(first);
          case 'FLOOR': return Math.floor(first);
          case 'ROUND': {
            const digits = Math.trunc(args[1] ?? 0);
            if (digits < 0 || digits > 15) throw new FormulaError('digits');
            return roundTo(first, digits);
          }
          case 'LOG': {
            if (first <= 0) throw new FormulaError('log domain');
            if (args.length === 1) return Math.log10(first);
            const base = args[1]!;
            if (base <= 0 || base === 1) throw new FormulaError('log base');
            return Math.log(first) / Math.log(base);
          }
          default: return cachedRandom(`${at.row}:${at.column}:${at.formula}:${node.position}`);
        }
      }
    }
  };

  const fail = (id: string): void => {
    const [row, column] = id.split(':').map(Number) as [number, number];
    finish(row, column, { error: true });
  };

  // A cell whose chain of references runs deeper than the recursion may go is resumed from the far cell that
  // stopped it, with the broken-off cells remembered as waiting on it. Reaching a waiting cell, or one in the
  // list, again closes a loop: the cells from there up the list wait on each other, and each is an error.
  const evaluateFrom = (row: number, column: number): void => {
    const pending = [key(row, column)];
    const owned: string[][] = [];
    const release = (from: number): void => {
      for (const cells of owned.slice(from)) for (const id of cells) waitingOwner.delete(id);
      owned.length = from;
    };
    const drop = (from: number): void => {
      for (const id of pending.splice(from)) fail(id);
      release(from);
    };
    while (pending.length > 0) {
      const top = pending.length - 1;
      const [cellRow, cellColumn] = pending[top]!.split(':').map(Number) as [number, number];
      // The cell tries again from the start, so what it broke off before waits no longer.
      release(top);
      owned.push([]);
      aborted = [];
      try {
        evaluateCell(cellRow, cellColumn, true);
        pending.pop();
        release(top);
        continue;
      } catch (error) {
        if (!(error instanceof Deeper)) throw error;
        for (const id of aborted) waitingOwner.set(id, top);
        owned[top]!.push(...aborted);
        const listed = pending.indexOf(error.cell);
        const owner = waitingOwner.get(error.cell);
        if (listed >= 0) drop(listed);
        else if (owner !== undefined) {
          fail(error.cell);
          drop(owner + 1);
        } else {
          pending.push(error.cell);
        }
      }
    }
  };

  grid.forEach((cells, row) => cells.forEach((text, column) => {
    if (isFormulaCell(text)) evaluateFrom(row, column);
  }));
  return results;
}

// Building a number format is far dearer than using one; a table of formulas would build one per cell.
const numberFormats = new Map<string, Intl.NumberFormat>();

function numberFormat(locale: string | undefined): Intl.NumberFormat {
  const key = locale ?? '';
  let format = numberFormats.get(key);
  if (!format) {
    try {
      format = new Intl.NumberFormat(locale, { maximumFractionDigits: 4 });
    } catch {
      format = new Intl.NumberFormat(undefined, { maximumFractionDigits: 4 });
    }
    // Locales come from the program, not from note text, so the map stays small; the bound is a backstop.
    if (numberFormats.size >= 64) numberFormats.clear();
    numberFormats.set(key, format);
  }
  return format;
}

// Tables repeat their sums from render to render, and formatting a number costs more than the formula.
const formattedValues = new Map<string, string>();

export function formatFormulaValue(value: number, locale?: string): string {
  const rounded = Math.round(value * 1e10) / 1e10;
  const key = `${locale ?? ''}\u0000${Object.is(rounded, -0) ? '-0' : rounded}`;
  let text = formattedValues.get(key);
  if (text === undefined) {
    text = numberFormat(locale).format(rounded);
    if (formattedValues.size >= 1024) formattedValues.clear();
    formattedValues.set(key, text);
  }
  return text;
}
