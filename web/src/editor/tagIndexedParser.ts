import { DOMParser as ProseDOMParser, type Schema, type TagParseRule } from '@tiptap/pm/model';

// ProseMirror's DOM parser tries every tag rule of the schema on every element, each through a CSS
// `matches` call: over a long note most of the parse went there. This parser offers an element only
// the rules whose selector can name its tag (and the rules that name no tag), in the schema's order,
// so it picks the same rule as ProseMirror's own and the documents are identical.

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
}

const parsers = new WeakMap<Schema, ProseDOMParser>();

/** The schema's parser, with the same rules as `DOMParser.fromSchema`, indexed by tag name. */
export function tagIndexedParser(schema: Schema): ProseDOMParser {
  let parser = parsers.get(schema);
  if (!parser) {
    parser = new TagIndexedParser(schema, ProseDOMParser.fromSchema(schema));
    parsers.set(schema, parser);
  }
  return parser;
}
