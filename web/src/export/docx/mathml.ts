// MathML to Word equation parts, element by element. Throws on an element it cannot map, and the
// converter then keeps the equation's text.
import { MathFraction, MathRadical, MathRun, MathSubScript, MathSubSuperScript, MathSuperScript, type MathComponent } from 'docx';
import type { ChildNode, Element, Text } from 'domhandler';
import {
  LARGE_OPERATORS, MathAccent, MathBar, MathBrackets, MathLargeOperator, MathLimitPlace, MathMatrix, MathPhantom, MathPlainFraction, MathStyledRun,
  type AccentName, type LargeOperatorName, type MathPart,
} from './mathObjects';

const VARIANTS: Record<string, { style?: 'p' | 'b' | 'i' | 'bi'; script?: string }> = {
  normal: { style: 'p' }, bold: { style: 'b' }, italic: { style: 'i' }, 'bold-italic': { style: 'bi' }, 'double-struck': { script: 'double-struck' },
  fraktur: { script: 'fraktur' }, script: { script: 'script' }, 'sans-serif': { script: 'sans-serif' }, monospace: { script: 'monospace' },
  'bold-fraktur': { style: 'b', script: 'fraktur' }, 'bold-script': { style: 'b', script: 'script' }, 'bold-sans-serif': { style: 'b', script: 'sans-serif' },
};
const NARY: Record<string, LargeOperatorName> = Object.fromEntries(Object.entries(LARGE_OPERATORS).map(([name, char]) => [char, name as LargeOperatorName]));
const ACCENT_CHARS: Record<string, AccentName> = {
  '^': 'hat', 'ˆ': 'hat', '\u0302': 'hat', 'ˇ': 'check', '~': 'tilde', '˜': 'tilde', '\u0303': 'tilde', '´': 'acute', '`': 'grave', '˙': 'dot',
  '¨': 'doubleDot', '\u20DB': 'tripleDot', '˘': 'breve', '˚': 'ring', '→': 'rightArrow', '←': 'leftArrow', '↔': 'leftRightArrow', '⇀': 'rightHarpoon', '↼': 'leftHarpoon',
};

function elements(element: Element): Element[] {
  return element.children.filter((c): c is Element => c.type === 'tag');
}

function text(node: ChildNode): string {
  if (node.type === 'text') return (node as Text).data;
  if ('children' in node) return (node as Element).children.map(text).join('');
  return '';
}

function run(value: string, element: Element, defaultStyle?: 'p'): MathPart {
  const variant = element.attribs.mathvariant ? VARIANTS[element.attribs.mathvariant] : undefined;
  if (variant) return new MathStyledRun(value, variant);
  if (defaultStyle) return new MathStyledRun(value, { style: defaultStyle });
  return new MathRun(value);
}

function row(children: Element[]): MathPart[] {
  return children.flatMap(convert);
}

function arg(element: Element, index: number): MathPart[] {
  const child = elements(element)[index];
  if (!child) throw new Error(`<${element.name}> is missing argument ${index + 1}`);
  return convert(child);
}

function operatorText(element: Element | undefined): string | null {
  return element && element.name === 'mo' ? text(element).trim() : null;
}

function convert(element: Element): MathPart[] {
  switch (element.name) {
    case 'math': case 'mrow': case 'mstyle': case 'mpadded': case 'semantics': case 'menclose': case 'merror':
      if (element.name === 'semantics') return convert(elements(element)[0] ?? element);
      return row(elements(element));
    case 'annotation': case 'annotation-xml': case 'none': case 'mprescripts':
      return [];
    case 'mi': {
      const value = text(element).trim();
      // A multi-letter identifier (a function name) is upright, as in a browser.
      return value ? [run(value, element, [...value].length > 1 ? 'p' : undefined)] : [];
    }
    case 'mn': case 'mo':
      return text(element).trim() ? [run(text(element).trim(), element)] : [];
    case 'mtext':
      return text(element) ? [new MathStyledRun(text(element), { normalText: true, style: 'p' })] : [];
    case 'ms':
      return [new MathStyledRun(`"${text(element)}"`, { normalText: true, style: 'p' })];
    case 'mspace':
      return [new MathRun('\u2005')];
    case 'mfrac': {
      const thickness = element.attribs.linethickness?.trim();
      const numerator = arg(element, 0);
      const denominator = arg(element, 1);
      if (thickness !== undefined && /^0+(\.0+)?[a-z%]*$/i.test(thickness)) return [new MathPlainFraction({ type: 'noBar', numerator, denominator })];
      return [new MathFraction({ numerator: numerator as MathComponent[], denominator: denominator as MathComponent[] })];
    }
    case 'msqrt':
      return [new MathRadical({ children: row(elements(element)) as MathComponent[] })];
    case 'mroot':
      return [new MathRadical({ children: arg(element, 0) as MathComponent[], degree: arg(element, 1) as MathComponent[] })];
    case 'msub': case 'msup': case 'msubsup': {
      const [baseElement] = elements(element);
      const nary = NARY[operatorText(baseElement) ?? ''];
      const sub = element.name === 'msup' ? undefined : arg(element, 1);
      const sup = element.name === 'msub' ? undefined : arg(element, element.name === 'msup' ? 1 : 2);
      if (nary) return [new MathLargeOperator({ operator: nary, limits: 'side', subScript: sub, superScript: sup, children: [] })];
      const children = arg(element, 0) as MathComponent[];
      if (sub && sup) return [new MathSubSuperScript({ children, subScript: sub as MathComponent[], superScript: sup as MathComponent[] })];
      if (sub) return [new MathSubScript({ children, subScript: sub as MathComponent[] })];
      return [new MathSuperScript({ children, superScript: sup as MathComponent[] })];
    }
    case 'munder': case 'mover': case 'munderover': {
      const [baseElement] = elements(element);
      const nary = NARY[operatorText(baseElement) ?? ''];
      const under = element.name === 'mover' ? undefined : arg(element, 1);
      const over = element.name === 'munder' ? undefined : arg(element, element.name === 'mover' ? 1 : 2);
      if (nary) return [new MathLargeOperator({ operator: nary, limits: 'aboveBelow', subScript: under, superScript: over, children: [] })];
      const base = arg(element, 0);
      const overElement = elements(element)[element.name === 'mover' ? 1 : 2];
      const accentChar = operatorText(overElement);
      if (element.name === 'mover' && accentChar !== null) {
        if (accentChar === '¯' || accentChar === '‾' || accentChar === '_') return [new MathBar({ position: 'top', children: base })];
        if (ACCENT_CHARS[accentChar]) return [new MathAccent({ accent: ACCENT_CHARS[accentChar], children: base })];
      }
      if (element.name === 'munder' && (operatorText(elements(element)[1]) === '_' || operatorText(elements(element)[1]) === '‾')) return [new MathBar({ position: 'bot', children: base })];
      let part: MathPart = base.length === 1 ? base[0]! : new MathBrackets({ open: '', close: '', items: [base] });
      if (under) part = new MathLimitPlace({ position: 'lower', children: [part], limit: under });
      if (over) part = new MathLimitPlace({ position: 'upper', children: [part], limit: over });
      return [part];
    }
    case 'mfenced': {
      const open = element.attribs.open ?? '(';
      const close = element.attribs.close ?? ')';
      const separators = (element.attribs.separators ?? ',').replace(/\s/g, '');
      const items = elements(element).map(convert);
      return [new MathBrackets({ open: [...open][0] ?? '', close: [...close][0] ?? '', separator: items.length > 1 ? [...separators][0] ?? undefined : undefined, items: items.length ? items : [[]] })];
    }
    case 'mtable': {
      const rows = elements(element).filter((r) => r.name === 'mtr' || r.name === 'mlabeledtr').map((r) => elements(r).filter((c) => c.name === 'mtd').map((c) => row(elements(c))));
      return [new MathMatrix({ rows: rows.length ? rows : [[[]]] })];
    }
    case 'mphantom':
      return [new MathPhantom({ children: row(elements(element)) })];
    default:
      throw new Error(`MathML element <${element.name}> is not supported`);
  }
}

/** The Word equation parts of a `math` element. */
export function mathmlToParts(element: Element): MathPart[] {
  const children = elements(element);
  // Opening and closing operators that match become delimiters around what lies between them.
  const first = operatorText(children[0]);
  const last = operatorText(children[children.length - 1]);
  if (children.length >= 2 && first && last && ['(', '[', '{', '|', '⟨'].includes(first) && [')', ']', '}', '|', '⟩'].includes(last)) {
    return [new MathBrackets({ open: first, close: last, items: [row(children.slice(1, -1))] })];
  }
  return convert(element);
}
