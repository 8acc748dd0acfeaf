import { HttpError, maxNestingDepth } from '../http.js';

// The query forms of the table API that the front end sends. Anything else is refused with a
// parse error rather than ignored, so a filter can never silently widen a read or a write.

export type Operator = 'eq' | 'neq' | 'gt' | 'gte' | 'lt' | 'lte' | 'like' | 'ilike' | 'is' | 'in';

export type Filter =
  | { kind: 'condition'; column: string; negate: boolean; operator: Operator; value: string | string[] }
  | { kind: 'group'; operator: 'and' | 'or'; negate: boolean; items: Filter[] };

export interface Order {
  column: string;
  descending: boolean;
  nulls: 'first' | 'last' | null;
}

export interface ParsedQuery {
  select: SelectItem[] | '*';
  filters: Filter[];
  order: Order[];
  limit: number | null;
  offset: number | null;
  onConflict: string[] | null;
  columns: string[] | null;
}

const operators = new Set<Operator>(['eq', 'neq', 'gt', 'gte', 'lt', 'lte', 'like', 'ilike', 'is', 'in']);
const reserved = new Set(['select', 'order', 'limit', 'offset', 'on_conflict', 'columns', 'or', 'and', 'not.or', 'not.and']);
const columnShape = /^[a-z_][a-z0-9_]*$/;

/** A selected column and the name it is answered under ("alias:column" renames it). */
export interface SelectItem {
  column: string;
  alias: string;
}

function selectItem(text: string): SelectItem {
  const rename = /^\s*("[^"]+"|[^":(]+):([^:].*)$/.exec(text);
  if (rename && !rename[2].includes('::')) return { alias: columnName(rename[1]), column: columnName(rename[2]) };
  const column = columnName(text);
  return { column, alias: column };
}

export function parseError(message: string, details: string | null = null): HttpError {
  return new HttpError(400, { code: 'PGRST100', message, details, hint: null });
}

function columnName(text: string): string {
  const trimmed = text.trim();
  const name = trimmed.length > 2 && trimmed.startsWith('"') && trimmed.endsWith('"') ? trimmed.slice(1, -1) : trimmed;
  if (!columnShape.test(name)) {
    throw parseError(`"${text}" is not a plain column name`, 'JSON paths, casts and embedded resources are not served by this service');
  }
  return name;
}

// Splits at commas that are outside parentheses and double quotes.
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = '';
  for (let index = 0; index < text.length; index++) {
    const character = text[index];
    if (quoted) {
      current += character;
      if (character === '\\' && index + 1 < text.length) current += text[++index];
      else if (character === '"') quoted = false;
      continue;
    }
    if (character === '"') quoted = true;
    else if (character === '(') depth++;
    else if (character === ')') depth--;
    if (depth < 0) throw parseError(`unbalanced parentheses in "${text}"`);
    if (character === ',' && depth === 0) {
      parts.push(current);
      current = '';
    } else {
      current += character;
    }
  }
  if (depth !== 0 || quoted) throw parseError(`unbalanced parentheses or quotes in "${text}"`);
  parts.push(current);
  return parts;
}

function unquote(text: string): string {
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) {
    return text.slice(1, -1).replace(/\\(.)/g, '$1');
  }
  return text;
}

function parseOperation(column: string, operation: string, inGroup: boolean): Filter {
  let rest = operation;
  let negate = false;
  if (rest.startsWith('not.')) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf('.');
  if (dot < 0) throw parseError(`"${operation}" has no operator`, `expected e.g. ${column}=eq.value`);
  const operator = rest.slice(0, dot);
  const rawValue = rest.slice(dot + 1);
  if (!operators.has(operator as Operator)) {
    throw parseError(`operator "${operator}" is not served by this service`, `served: ${[...operators].join(', ')}`);
  }
  if (operator === 'in') {
    if (!rawValue.startsWith('(') || !rawValue.endsWith(')')) throw parseError(`"in" needs a list in parentheses, got "${rawValue}"`);
    const inner = rawValue.slice(1, -1);
    const values = inner === '' ? [] : splitTopLevel(inner).map((item) => unquote(item));
    return { kind: 'condition', column: columnName(column), negate, operator: 'in', value: values };
  }
  if (operator === 'is' && !['null', 'true', 'false'].includes(rawValue.toLowerCase())) {
    throw parseError(`"is" takes null, true or false, got "${rawValue}"`);
  }
  return { kind: 'condition', column: columnName(column), negate, operator: operator as Operator, value: inGroup ? unquote(rawValue) : rawValue };
}

function parseGroupItem(item: string, depth: number): Filter {
  const text = item.trim();
  const group = /^(not\.)?(and|or)\((.*)\)$/s.exec(text);
  if (group) return parseGroup(group[2] as 'and' | 'or', Boolean(group[1]), group[3], depth + 1);
  const dot = text.indexOf('.');
  if (dot < 0) throw parseError(`"${text}" is not a filter`);
  return parseOperation(text.slice(0, dot), text.slice(dot + 1), true);
}

// Groups nest no deeper than request bodies do: each level costs a pass over the text and a frame.
function parseGroup(operator: 'and' | 'or', negate: boolean, inner: string, depth: number): Filter {
  if (depth > maxNestingDepth) throw parseError(`filter groups are nested deeper than ${maxNestingDepth} levels`);
  const items = splitTopLevel(inner).map((item) => parseGroupItem(item, depth));
  return { kind: 'group', operator, negate, items };
}

function wholeNumber(name: string, text: string): number {
  if (!/^\d{1,9}$/.test(text)) throw parseError(`${name} must be a whole number, got "${text}"`);
  return Number(text);
}

export function parseQuery(parameters: URLSearchParams): ParsedQuery {
  const query: ParsedQuery = { select: '*', filters: [], order: [], limit: null, offset: null, onConflict: null, columns: null };
  const seen = new Set<string>();
  for (const [key, value] of parameters) {
    if (reserved.has(key)) {
      if (seen.has(key)) throw parseError(`"${key}" is given more than once`);
      seen.add(key);
    }
    switch (key) {
      case 'select': {
        const text = value.trim();
        query.select = text === '*' || text === '' ? '*' : text.split(',').map(selectItem);
        if (query.select !== '*' && new Set(query.select.map((item) => item.alias)).size !== query.select.length) {
          throw parseError('two selected columns answer under the same name');
        }
        break;
      }
      case 'order':
        query.order = value.split(',').map((part) => {
          const [column, ...modifiers] = part.trim().split('.');
          const order: Order = { column: columnName(column), descending: false, nulls: null };
          for (const modifier of modifiers) {
            if (modifier === 'asc') order.descending = false;
            else if (modifier === 'desc') order.descending = true;
            else if (modifier === 'nullsfirst') order.nulls = 'first';
            else if (modifier === 'nullslast') order.nulls = 'last';
            else throw parseError(`order modifier "${modifier}" is not served`);
          }
          return order;
        });
        break;
      case 'limit':
        query.limit = wholeNumber('limit', value);
        break;
      case 'offset':
        query.offset = wholeNumber('offset', value);
        break;
      case 'on_conflict':
        query.onConflict = value.split(',').map(columnName);
        break;
      case 'columns':
        query.columns = value.split(',').map(columnName);
        break;
      case 'or':
      case 'and':
      case 'not.or':
      case 'not.and': {
        if (!value.startsWith('(') || !value.endsWith(')')) throw parseError(`"${key}" needs its filters in parentheses`);
        const negate = key.startsWith('not.');
        query.filters.push(parseGroup(key.replace('not.', '') as 'and' | 'or', negate, value.slice(1, -1), 1));
        break;
      }
      default:
        if (key.includes('.')) throw parseError(`"${key}": filters on embedded resources are not served by this service`);
        query.filters.push(parseOperation(key, value, false));
    }
  }
  return query;
}
