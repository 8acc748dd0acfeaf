// The Word equation objects the docx library lacks (accents, bars, boxes, braces, brackets,
// matrices, cases, equation arrays, n-ary operators, phantoms), built as Office Math elements.
// Each checks its arguments: Word refuses a file that nests an equation, a paragraph or a document
// run inside an equation, so such content is refused here with the object and argument named.
import {
  BuilderElement,
  MathFraction,
  MathFunction,
  MathRadical,
  MathRun,
  MathSubScript,
  MathSubSuperScript,
  MathSuperScript,
  XmlComponent,
  type MathComponent,
} from 'docx';

/** Any piece allowed inside an equation: the library's own pieces and the ones below. */
export type MathPart = MathComponent | MathObject;

/** The base of the equation objects of this file, so that argument checks can recognise them. */
export abstract class MathObject extends XmlComponent {}

class Element extends MathObject {
  constructor(name: string, attributes: Record<string, string> | null, children: readonly XmlComponent[]) {
    super(name);
    if (attributes) {
      const payload: Record<string, { key: string; value: string }> = {};
      for (const [key, value] of Object.entries(attributes)) payload[key] = { key, value };
      this.root.push(new AttributeHolder(payload));
    }
    for (const child of children) this.root.push(child);
  }
}

/** Carries attributes the way the library's own attribute components do. */
class AttributeHolder extends BuilderElement {
  constructor(private readonly payload: Record<string, { key: string; value: string }>) {
    super({ name: '_attr' });
  }
  prepForXml(): { _attr: Record<string, string> } {
    const out: Record<string, string> = {};
    for (const { key, value } of Object.values(this.payload)) out[key] = value;
    return { _attr: out };
  }
}

/** An Office Math element with optional attributes and children. */
export function mathElement(name: string, attributes: Record<string, string> | null, children: readonly XmlComponent[] = []): XmlComponent {
  return new Element(name, attributes, children);
}

function val(name: string, value: string): XmlComponent {
  return mathElement(name, { 'm:val': value });
}

const LIBRARY_PARTS: ReadonlyArray<abstract new (...args: never[]) => XmlComponent> = [
  MathRun, MathFraction, MathRadical, MathSubScript, MathSuperScript, MathSubSuperScript, MathFunction,
];

/** True for a piece that may stand inside an equation. */
export function isMathPart(part: unknown): part is MathPart {
  if (part instanceof MathObject) return true;
  return LIBRARY_PARTS.some((kind) => part instanceof kind);
}

/** Refuses any piece that is not an equation piece, naming the object and the argument. */
export function checkParts(object: string, argument: string, parts: readonly unknown[]): readonly MathPart[] {
  for (const part of parts) {
    if (!isMathPart(part)) throw new Error(`${object}: ${argument} holds something that is not an equation part (an equation, paragraph or document run cannot go inside an equation)`);
  }
  return parts as readonly MathPart[];
}

/** A run of equation text with an optional style; used where the library's run has no style. */
export class MathStyledRun extends MathObject {
  constructor(text: string, options: { style?: 'p' | 'b' | 'i' | 'bi'; script?: string; normalText?: boolean } = {}) {
    super('m:r');
    const props: XmlComponent[] = [];
    if (options.normalText) props.push(mathElement('m:nor', null));
    if (options.script) props.push(val('m:scr', options.script));
    if (options.style) props.push(val('m:sty', options.style));
    if (props.length) this.root.push(mathElement('m:rPr', null, props));
    this.root.push(new MathTextElement(text));
  }
}

class MathTextElement extends XmlComponent {
  constructor(text: string) {
    super('m:t');
    this.root.push(new AttributeHolder({ space: { key: 'xml:space', value: 'preserve' } }));
    this.root.push(text);
  }
}

const ZERO_WIDTH_SPACE = '\u200B';

/** The slot `m:e` (or another argument element); an empty list keeps a zero-width space so Word keeps the slot. */
export function slot(name: string, parts: readonly MathPart[]): XmlComponent {
  const children = parts.length ? (parts as unknown as XmlComponent[]) : [new MathRun(ZERO_WIDTH_SPACE)];
  return mathElement(name, null, children);
}

// ---------------------------------------------------------------------------------------------

export const ACCENTS = {
  hat: '\u0302', check: '\u030C', tilde: '\u0303', acute: '\u0301', grave: '\u0300', dot: '\u0307', doubleDot: '\u0308',
  tripleDot: '\u20DB', breve: '\u0306', bar: '\u0305', ring: '\u030A', rightArrow: '\u20D7', leftArrow: '\u20D6',
  leftRightArrow: '\u20E1', rightHarpoon: '\u20D1', leftHarpoon: '\u20D0',
} as const;
export type AccentName = keyof typeof ACCENTS;

export class MathAccent extends MathObject {
  constructor(options: { children: readonly MathPart[]; accent?: AccentName }) {
    super('m:acc');
    const accent = options.accent ?? 'hat';
    if (!(accent in ACCENTS)) throw new Error(`MathAccent: unknown accent "${accent}"`);
    const children = checkParts('MathAccent', 'children', options.children);
    this.root.push(mathElement('m:accPr', null, [val('m:chr', ACCENTS[accent])]), slot('m:e', children));
  }
}

export class MathBar extends MathObject {
  constructor(options: { children: readonly MathPart[]; position: 'top' | 'bot' }) {
    super('m:bar');
    if (options.position !== 'top' && options.position !== 'bot') throw new Error(`MathBar: position must be top or bot`);
    const children = checkParts('MathBar', 'children', options.children);
    this.root.push(mathElement('m:barPr', null, [val('m:pos', options.position)]), slot('m:e', children));
  }
}

type Side = 'top' | 'bottom' | 'left' | 'right';
type Strike = 'horizontal' | 'vertical' | 'diagonalUp' | 'diagonalDown';

export class MathBox extends MathObject {
  constructor(options: { children: readonly MathPart[]; borders?: readonly Side[]; strikes?: readonly Strike[] }) {
    super('m:borderBox');
    const children = checkParts('MathBox', 'children', options.children);
    const borders = options.borders ?? ['top', 'bottom', 'left', 'right'];
    const props: XmlComponent[] = [];
    const hide: Record<Side, string> = { top: 'm:hideTop', bottom: 'm:hideBot', left: 'm:hideLeft', right: 'm:hideRight' };
    for (const side of ['top', 'bottom', 'left', 'right'] as const) if (!borders.includes(side)) props.push(val(hide[side], '1'));
    const strike: Record<Strike, string> = { horizontal: 'm:strikeH', vertical: 'm:strikeV', diagonalUp: 'm:strikeBLTR', diagonalDown: 'm:strikeTLBR' };
    for (const kind of options.strikes ?? []) {
      if (!(kind in strike)) throw new Error(`MathBox: unknown strike "${kind}"`);
      props.push(val(strike[kind], '1'));
    }
    if (props.length) this.root.push(mathElement('m:borderBoxPr', null, props));
    this.root.push(slot('m:e', children));
  }
}

const BRACE_CHARS = { curly: ['\u23DE', '\u23DF'], square: ['\u23B4', '\u23B5'], round: ['\u23DC', '\u23DD'] } as const;

export class MathBrace extends MathObject {
  constructor(options: { children: readonly MathPart[]; kind?: keyof typeof BRACE_CHARS; position: 'top' | 'bottom'; label?: readonly MathPart[] }) {
    const label = options.label && options.label.length ? checkParts('MathBrace', 'label', options.label) : null;
    super(label ? (options.position === 'top' ? 'm:limUpp' : 'm:limLow') : 'm:groupChr');
    const children = checkParts('MathBrace', 'children', options.children);
    const kind = options.kind ?? 'curly';
    if (!(kind in BRACE_CHARS)) throw new Error(`MathBrace: unknown kind "${kind}"`);
    const top = options.position === 'top';
    const group = mathElement('m:groupChr', null, [
      mathElement('m:groupChrPr', null, [val('m:chr', BRACE_CHARS[kind][top ? 0 : 1]), val('m:pos', top ? 'top' : 'bot'), val('m:vertJc', top ? 'bot' : 'top')]),
      slot('m:e', children),
    ]);
    if (label) this.root.push(mathElement('m:e', null, [group]), slot('m:lim', label));
    else this.root.push(...(group as unknown as { root: XmlComponent[] }).root);
  }
}

function oneChar(object: string, argument: string, text: string, allowEmpty: boolean): string {
  if (text === '' && allowEmpty) return text;
  if ([...text].length !== 1) throw new Error(`${object}: ${argument} must be one character`);
  return text;
}

export class MathBrackets extends MathObject {
  constructor(options: { items: ReadonlyArray<readonly MathPart[]>; open?: string; close?: string; separator?: string; grow?: boolean }) {
    super('m:d');
    if (options.items.length === 0) throw new Error('MathBrackets: items must hold at least one item');
    const open = oneChar('MathBrackets', 'open', options.open ?? '(', true);
    const close = oneChar('MathBrackets', 'close', options.close ?? ')', true);
    const props = [val('m:begChr', open), val('m:endChr', close)];
    if (options.separator !== undefined) props.push(val('m:sepChr', oneChar('MathBrackets', 'separator', options.separator, false)));
    if (options.grow === false) props.push(val('m:grow', '0'));
    this.root.push(mathElement('m:dPr', null, props));
    options.items.forEach((item, index) => this.root.push(slot('m:e', checkParts('MathBrackets', `item ${index + 1}`, item))));
  }
}

const MATRIX_BRACKETS = { round: ['(', ')'], square: ['[', ']'], curly: ['{', '}'], angled: ['\u27E8', '\u27E9'], bar: ['|', '|'], doubleBar: ['\u2016', '\u2016'] } as const;
export type MatrixBrackets = keyof typeof MATRIX_BRACKETS;
type ColumnAlign = 'left' | 'center' | 'right';

/** The bare `m:m` grid, without brackets. */
class MatrixGrid extends MathObject {
  constructor(object: string, rows: ReadonlyArray<ReadonlyArray<readonly MathPart[]>>, align: ColumnAlign | readonly ColumnAlign[], vertical: 'top' | 'center' | 'bottom') {
    super('m:m');
    if (rows.length < 1 || rows.length > 256) throw new Error(`${object}: rows must number 1 to 256, not ${rows.length}`);
    const columns = Math.max(...rows.map((row) => row.length));
    if (columns < 1 || columns > 64) throw new Error(`${object}: columns must number 1 to 64, not ${columns}`);
    const aligns = typeof align === 'string' ? Array<ColumnAlign>(columns).fill(align) : [...align];
    if (aligns.length !== columns || aligns.some((a) => !['left', 'center', 'right'].includes(a))) throw new Error(`${object}: column alignment must be left, center or right, one for all or one per column`);
    const groups: XmlComponent[] = [];
    for (let at = 0; at < columns; ) {
      let count = 1;
      while (at + count < columns && aligns[at + count] === aligns[at]) count += 1;
      groups.push(mathElement('m:mc', null, [mathElement('m:mcPr', null, [val('m:count', String(count)), val('m:mcJc', aligns[at]!)])]));
      at += count;
    }
    const jc = vertical === 'center' ? 'center' : vertical === 'top' ? 'top' : 'bot';
    this.root.push(mathElement('m:mPr', null, [val('m:baseJc', jc), val('m:plcHide', '1'), mathElement('m:mcs', null, groups)]));
    rows.forEach((row, r) => {
      const cells: XmlComponent[] = [];
      for (let c = 0; c < columns; c += 1) cells.push(slot('m:e', checkParts(object, `row ${r + 1} column ${c + 1}`, row[c] ?? [])));
      this.root.push(mathElement('m:mr', null, cells));
    });
  }
}

export class MathMatrix extends MathObject {
  constructor(options: { rows: ReadonlyArray<ReadonlyArray<readonly MathPart[]>>; align?: ColumnAlign | readonly ColumnAlign[]; vertical?: 'top' | 'center' | 'bottom'; brackets?: MatrixBrackets }) {
    const grid = new MatrixGrid('MathMatrix', options.rows, options.align ?? 'center', options.vertical ?? 'center');
    if (options.brackets && !(options.brackets in MATRIX_BRACKETS)) throw new Error(`MathMatrix: unknown brackets "${options.brackets}"`);
    if (!options.brackets) {
      super('m:m');
      this.root.push(...(grid as unknown as { root: XmlComponent[] }).root);
      return;
    }
    super('m:d');
    const [open, close] = MATRIX_BRACKETS[options.brackets];
    this.root.push(mathElement('m:dPr', null, [val('m:begChr', open), val('m:endChr', close)]), mathElement('m:e', null, [grid]));
  }
}

export class MathCases extends MathObject {
  constructor(options: { cases: ReadonlyArray<{ value: readonly MathPart[]; condition?: readonly MathPart[] }>; closing?: boolean }) {
    super('m:d');
    if (options.cases.length === 0) throw new Error('MathCases: cases must hold at least one case');
    const twoColumns = options.cases.some((entry) => entry.condition !== undefined);
    const rows = options.cases.map((entry) => (twoColumns ? [entry.value, entry.condition ?? []] : [entry.value]));
    const grid = new MatrixGrid('MathCases', rows, 'left', 'center');
    const [open, close] = options.closing ? ['', '}'] : ['{', ''];
    this.root.push(mathElement('m:dPr', null, [val('m:begChr', open), val('m:endChr', close)]), mathElement('m:e', null, [grid]));
  }
}

export class MathEquationArray extends MathObject {
  constructor(options: { rows: ReadonlyArray<ReadonlyArray<readonly MathPart[]>>; numbers?: ReadonlyArray<readonly MathPart[] | null> }) {
    super('m:eqArr');
    if (options.rows.length < 1 || options.rows.length > 64) throw new Error(`MathEquationArray: rows must number 1 to 64, not ${options.rows.length}`);
    options.rows.forEach((row, r) => {
      if (row.length < 1) throw new Error(`MathEquationArray: row ${r + 1} must hold at least one part`);
      const content: XmlComponent[] = [];
      row.forEach((part, p) => {
        if (p > 0) content.push(new MathRun('&'));
        content.push(...(checkParts('MathEquationArray', `row ${r + 1} part ${p + 1}`, part) as unknown as XmlComponent[]));
      });
      const number = options.numbers?.[r];
      if (number) content.push(new MathRun('#'), ...(checkParts('MathEquationArray', `number of row ${r + 1}`, number) as unknown as XmlComponent[]));
      this.root.push(content.length ? mathElement('m:e', null, content) : slot('m:e', []));
    });
  }
}

export const LARGE_OPERATORS = {
  sum: '∑', product: '∏', coproduct: '∐', union: '⋃', intersection: '⋂', squareUnion: '⨆', multisetUnion: '⨄', logicalOr: '⋁',
  logicalAnd: '⋀', directSum: '⨁', tensorProduct: '⨂', circledDot: '⨀', integral: '∫', doubleIntegral: '∬', tripleIntegral: '∭',
  quadrupleIntegral: '⨌', contourIntegral: '∮', surfaceIntegral: '∯', volumeIntegral: '∰',
} as const;
export type LargeOperatorName = keyof typeof LARGE_OPERATORS;

export class MathLargeOperator extends MathObject {
  constructor(options: { operator: LargeOperatorName; limits?: 'aboveBelow' | 'side'; subScript?: readonly MathPart[]; superScript?: readonly MathPart[]; children: readonly MathPart[] }) {
    super('m:nary');
    if (!(options.operator in LARGE_OPERATORS)) throw new Error(`MathLargeOperator: unknown operator "${options.operator}"`);
    const limits = options.limits ?? (options.operator.endsWith('ntegral') ? 'side' : 'aboveBelow');
    if (limits !== 'aboveBelow' && limits !== 'side') throw new Error('MathLargeOperator: limits must be aboveBelow or side');
    const sub = checkParts('MathLargeOperator', 'subScript', options.subScript ?? []);
    const sup = checkParts('MathLargeOperator', 'superScript', options.superScript ?? []);
    const body = checkParts('MathLargeOperator', 'children', options.children);
    const props = [val('m:chr', LARGE_OPERATORS[options.operator]), val('m:limLoc', limits === 'side' ? 'subSup' : 'undOvr')];
    if (!options.subScript) props.push(val('m:subHide', '1'));
    if (!options.superScript) props.push(val('m:supHide', '1'));
    this.root.push(mathElement('m:naryPr', null, props), slot('m:sub', sub), slot('m:sup', sup), slot('m:e', body));
  }
}

export class MathPhantom extends MathObject {
  constructor(options: { children: readonly MathPart[]; show?: boolean; width?: boolean; height?: boolean; depth?: boolean }) {
    super('m:phant');
    const children = checkParts('MathPhantom', 'children', options.children);
    const props: XmlComponent[] = [val('m:show', options.show ? '1' : '0')];
    if (options.width === false) props.push(val('m:zeroWid', '1'));
    if (options.height === false) props.push(val('m:zeroAsc', '1'));
    if (options.depth === false) props.push(val('m:zeroDesc', '1'));
    this.root.push(mathElement('m:phantPr', null, props), slot('m:e', children));
  }
}

/** A fraction without a bar, or skewed; the library's fraction always draws its bar. */
export class MathPlainFraction extends MathObject {
  constructor(options: { numerator: readonly MathPart[]; denominator: readonly MathPart[]; type: 'noBar' | 'skw' | 'lin' }) {
    super('m:f');
    this.root.push(
      mathElement('m:fPr', null, [val('m:type', options.type)]),
      slot('m:num', checkParts('MathPlainFraction', 'numerator', options.numerator)),
      slot('m:den', checkParts('MathPlainFraction', 'denominator', options.denominator)),
    );
  }
}

/** One argument above or below another (`m:limUpp`, `m:limLow`). */
export class MathLimitPlace extends MathObject {
  constructor(options: { children: readonly MathPart[]; limit: readonly MathPart[]; position: 'upper' | 'lower' }) {
    super(options.position === 'upper' ? 'm:limUpp' : 'm:limLow');
    this.root.push(slot('m:e', checkParts('MathLimitPlace', 'children', options.children)), slot('m:lim', checkParts('MathLimitPlace', 'limit', options.limit)));
  }
}

/** A function name with limits below (lim, max …) or its scripts, then its argument. */
export class MathNamedFunction extends MathObject {
  constructor(options: { name: readonly MathPart[]; children: readonly MathPart[] }) {
    super('m:func');
    this.root.push(slot('m:fName', checkParts('MathNamedFunction', 'name', options.name)), slot('m:e', checkParts('MathNamedFunction', 'children', options.children)));
  }
}
