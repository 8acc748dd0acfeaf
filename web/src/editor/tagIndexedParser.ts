import { DOMParser as ProseDOMParser, Fragment, Slice, type Node as ProseNode, type ParseOptions, type Schema, type TagParseRule } from '@tiptap/pm/model';

// ProseMirror's DOM parser tries every tag rule of the schema on every element, each through a CSS
// `matches` call: over a long note most of the parse went there. This parser offers an element only
// the rules whose selector can name its tag (and the rules that name no tag), in the schema's order,
// so it picks the same rule as ProseMirror's own and the documents are identical.
//
// It also keeps the white space of inline code as written, which ProseMirror reads as it reads prose.

type ParseContextLike = { matchesContext(context: string): boolean };

// One compound selector led by a tag name: `p`, `div[data-type="callout"]`, `sup:not([data-type])`.
// Anything else (lists, combinators, no tag name) is offered to every element.
const LEADING_TAG = /^([a-z][a-z0-9-]*)(?:\[[^\]]*\]|[.#][\w-]+|:[\w-]+(?:\((?:[^()[\]]|\[[^\]]*\])*\))?)*$/i;

export function selectorTagName(selector: string): string | null {
  const match = LEADING_TAG.exec(selector.trim());
  return match?.[1] ? match[1].toLowerCase() : null;
}

class TagIndexedParser extends ProseDOMParser {
  private readonly rulesByTag = new Map<string, TagParseRule[]>();
  private readonly untaggedRules: TagParseRule[] = [];
  private readonly ruleOrder = new Map<TagParseRule, number>();
  private readonly candidatesByTag = new Map<string, TagParseRule[]>();

  constructor(schema: Schema, from: ProseDOMParser) {
    super(schema, from.rules);
    const tags = (this as unknown as { tags: TagParseRule[] }).tags;
    tags.forEach((rule, order) => {
      this.ruleOrder.set(rule, order);
      const tag = rule.tag ? selectorTagName(rule.tag) : null;
      if (!tag) {
        this.untaggedRules.push(rule);
        return;
      }
      const bucket = this.rulesByTag.get(tag);
      if (bucket) bucket.push(rule);
      else this.rulesByTag.set(tag, [rule]);
    });
  }

  private candidates(tag: string): TagParseRule[] {
    let found = this.candidatesByTag.get(tag);
    if (!found) {
      found = [...(this.rulesByTag.get(tag) ?? []), ...this.untaggedRules].sort(
        (first, second) => this.ruleOrder.get(first)! - this.ruleOrder.get(second)!,
      );
      this.candidatesByTag.set(tag, found);
    }
    return found;
  }

  // Replaces ProseMirror's own rule search (same contract: the first rule after `after` that matches).
  matchTag(dom: HTMLElement, context: ParseContextLike, after?: TagParseRule): TagParseRule | undefined {
    const afterOrder = after ? (this.ruleOrder.get(after) ?? -1) : -1;
    for (const rule of this.candidates(dom.localName.toLowerCase())) {
      if (this.ruleOrder.get(rule)! <= afterOrder) continue;
      if (
        dom.matches(rule.tag!) &&
        (rule.namespace === undefined || dom.namespaceURI == rule.namespace) &&
        (!rule.context || context.matchesContext(rule.context))
      ) {
        if (rule.getAttrs) {
          const result = rule.getAttrs(dom);
          if (result === false) continue;
          rule.attrs = result || undefined;
        }
        return rule;
      }
    }
    return undefined;
  }

  override parse(dom: globalThis.Node, options?: ParseOptions): ProseNode {
    const held = holdCodeSpaces(dom);
    try {
      const doc = super.parse(dom, options);
      return held ? (restoreNode(doc, held) as ProseNode) : doc;
    } finally {
      held?.undo();
    }
  }

  override parseSlice(dom: globalThis.Node, options?: ParseOptions): Slice {
    const held = holdCodeSpaces(dom);
    try {
      const slice = super.parseSlice(dom, options);
      return held ? new Slice(restoreFragment(slice.content, held), slice.openStart, slice.openEnd) : slice;
    } finally {
      held?.undo();
    }
  }
}

// Code keeps its spaces and tabs as written and reads a line end as a space, as Markdown reads a code
// span. ProseMirror collapses runs of white space, drops it where a block ends and after text that
// ends in it, whatever the marks: so for the parse every space and tab in code stands as a character
// that occurs nowhere in the element's text, put back in the document afterwards. Code in `pre` is a
// code block, whose rule keeps its text already.
type HeldSpaces = { space: string; tab: string; undo(): void };

const CODE_WHITE_SPACE = /[ \t\r\n]/;
const LINE_END = /\r\n?|\n/g;
// The private use area: characters no text needs; the first two absent from the element stand in.
const STAND_IN_FIRST = 0xe000;
const STAND_IN_LAST = 0xf8ff;

function holdCodeSpaces(dom: globalThis.Node): HeldSpaces | null {
  if (!('querySelectorAll' in dom)) return null;
  const texts: Text[] = [];
  for (const code of Array.from((dom as ParentNode).querySelectorAll('code'))) {
    if (code.closest('pre')) continue;
    const walker = code.ownerDocument.createTreeWalker(code, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) if (CODE_WHITE_SPACE.test(text.nodeValue ?? '')) texts.push(text as Text);
  }
  if (texts.length === 0) return null;
  const whole = dom.textContent ?? '';
  const standIns: string[] = [];
  for (let point = STAND_IN_FIRST; point <= STAND_IN_LAST && standIns.length < 2; point += 1) {
    const char = String.fromCharCode(point);
    if (!whole.includes(char)) standIns.push(char);
  }
  // Text holding nearly every such character is read as ProseMirror reads it.
  if (standIns.length < 2) return null;
  const [space, tab] = standIns as [string, string];
  const written = texts.map((text) => text.nodeValue ?? '');
  texts.forEach((text, index) => {
    text.nodeValue = written[index]!.replace(LINE_END, ' ').replace(/ /g, space).replace(/\t/g, tab);
  });
  return {
    space,
    tab,
    undo: () => texts.forEach((text, index) => (text.nodeValue = written[index]!)),
  };
}

function restoreFragment(fragment: Fragment, held: HeldSpaces): Fragment {
  let changed = false;
  const children: ProseNode[] = [];
  fragment.forEach((child) => {
    const restored = restoreNode(child, held);
    if (restored !== child) changed = true;
    children.push(restored);
  });
  return changed ? Fragment.fromArray(children) : fragment;
}

function restoreNode(node: ProseNode, held: HeldSpaces): ProseNode {
  if (node.isText) {
    const text = node.text ?? '';
    if (!text.includes(held.space) && !text.includes(held.tab)) return node;
    return node.type.schema.text(text.split(held.space).join(' ').split(held.tab).join('\t'), node.marks);
  }
  const content = restoreFragment(node.content, held);
  return content === node.content ? node : node.copy(content);
}

const parsers = new WeakMap<Schema, ProseDOMParser>();

/**
 * The schema's parser, with the same rules as `DOMParser.fromSchema`, indexed by tag name. It is also
 * the one `DOMParser.fromSchema` answers from then on (ProseMirror keeps that parser in the schema's
 * cache), so pasted HTML and HTML content are read by the same rules as a note.
 */
export function tagIndexedParser(schema: Schema): ProseDOMParser {
  let parser = parsers.get(schema);
  if (!parser) {
    parser = new TagIndexedParser(schema, ProseDOMParser.fromSchema(schema));
    parsers.set(schema, parser);
    (schema.cached as { domParser?: ProseDOMParser }).domParser = parser;
  }
  return parser;
}
