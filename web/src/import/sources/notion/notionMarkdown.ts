// The Markdown pages of Notion's "Markdown & CSV" export: the title line Notion repeats at the top,
// database row properties, <aside> callouts, task boxes, and links between pages.

export interface NotionMarkdownLinks {
  /** What a link to another page becomes (see the HTML reader): its title, "dead", "table", or null when it is no page. */
  page(href: string): { title: string } | 'dead' | 'table' | null;
  calloutKind(text: string): string;
}

export interface NotionMarkdownBody {
  markdown: string;
  callouts: number;
  noteLinks: number;
  deadLinks: number;
}

// Characters Notion leaves out of a file name, so a title line and its file name compare without them.
const comparable = (text: string): string => text.replace(/[/\\:*?"<>|]/g, '').replace(/\s+/g, ' ').trim().toLowerCase();

/**
 * The page's title and the body without the "# Title" line Notion writes first, when that line
 * repeats the file's title (long titles are cut in file names, so one may only start with the
 * other) or the file is untitled, in which case the line gives the title.
 */
export function notionMarkdownTitle(text: string, fileTitle: string): { title: string; body: string } {
  const normalised = text.replace(/\r\n?/g, '\n');
  const match = /^[ \t]*\n*# (.+)\n?/.exec(normalised);
  if (!match) return { title: fileTitle, body: normalised };
  const heading = match[1]!.trim();
  const a = comparable(heading);
  const b = comparable(fileTitle);
  const same = a === b || (Math.min(heading.length, fileTitle.length) >= 16 && (a.startsWith(b) || b.startsWith(a)));
  if (fileTitle === '') return { title: heading, body: normalised.slice(match[0].length) };
  return same ? { title: fileTitle, body: normalised.slice(match[0].length) } : { title: fileTitle, body: normalised };
}

/** A database row's leading "Property: value" lines, and the tags a Tags property holds. */
export function readRowProperties(body: string): { properties: [string, string][]; tags: string[] } {
  const properties: [string, string][] = [];
  const lines = body.replace(/^\n+/, '').split('\n');
  for (const line of lines) {
    if (line.trim() === '') break;
    const match = /^([\p{L}\p{N} _-]{1,41}): (.*)$/u.exec(line);
    if (!match) break;
    properties.push([match[1]!.trim(), match[2]!.trim()]);
  }
  const tags = properties
    .filter(([name]) => /^tags?$/i.test(name))
    .flatMap(([, value]) => value.split(','))
    .map((tag) => tag.trim())
    .filter((tag) => tag !== '');
  return { properties, tags };
}

/** Runs `change` over the text outside fenced code blocks and inline code. */
export function outsideCode(text: string, change: (part: string) => string): string {
  const out: string[] = [];
  let prose: string[] = [];
  let fence: string | null = null;
  const flush = () => {
    if (prose.length === 0) return;
    const joined = prose.join('\n');
    out.push(joined.split(/(`+[^`\n]*?`+)/).map((piece, index) => (index % 2 === 1 ? piece : change(piece))).join(''));
    prose = [];
  };
  for (const line of text.split('\n')) {
    const marker = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
    if (fence !== null) {
      out.push(line);
      if (marker && marker[1]![0] === fence[0] && marker[1]!.length >= fence.length && line.trim() === marker[1]) fence = null;
      continue;
    }
    if (marker) {
      flush();
      fence = marker[1]!;
      out.push(line);
      continue;
    }
    prose.push(line);
  }
  flush();
  return out.join('\n');
}

// A Markdown link: [text](target), the target optionally in angle brackets or with one level of parentheses, a quoted title allowed.
const LINK = /(!?)\[((?:[^\][]|\[[^\]]*\])*)\]\(\s*(<[^>\n]*>|(?:[^()\s]|\([^()\s]*\))+)(\s+"[^"]*")?\s*\)/g;

/** The body with page links as note-links, dead ones as text, and Notion's callouts and task boxes in our forms. */
export function notionMarkdownBody(body: string, links: NotionMarkdownLinks): NotionMarkdownBody {
  let callouts = 0;
  let noteLinks = 0;
  let deadLinks = 0;
  const withCallouts = body.replace(/^<aside>[ \t]*\n([\s\S]*?)\n?<\/aside>[ \t]*$/gm, (_, inner: string) => {
    const content = inner.replace(/^\n+|\n+$/g, '');
    const lead = /^\s*(\p{Extended_Pictographic}\uFE0F?|[\u2139\u2757\u203C\u2B50\u2705\u2714\u274C\u2716\u2753\u2754]\uFE0F?)\s*/u.exec(content);
    const kind = links.calloutKind(lead ? lead[1]! : '');
    const rest = lead ? content.slice(lead[0].length) : content;
    callouts += 1;
    const quoted = rest.split('\n').map((line) => (line.trim() === '' ? '>' : `> ${line}`));
    return [`> [!${kind}]+`, ...quoted].join('\n');
  });
  const markdown = outsideCode(withCallouts, (part) =>
    part
      .replace(/^(\s*[-*+] \[[ xX]\]) {2,}/gm, '$1 ')
      .replace(LINK, (whole, bang: string, text: string, rawTarget: string) => {
        if (bang === '!') return whole;
        const target = rawTarget.startsWith('<') ? rawTarget.slice(1, -1) : rawTarget;
        const page = links.page(target);
        if (page === null) return whole;
        if (page === 'table') return text;
        if (page === 'dead') {
          deadLinks += 1;
          return text;
        }
        // A page with no title at all cannot be named by a note-link; the link keeps its text.
        const name = page.title.replace(/[[\]|\n]/g, ' ').trim();
        if (name === '') return text;
        noteLinks += 1;
        return `[[${name}]]`;
      }),
  );
  return { markdown: markdown.replace(/\n{3,}/g, '\n\n').trim(), callouts, noteLinks, deadLinks };
}
