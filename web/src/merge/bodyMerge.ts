// The line-wise three-way merge of a note body. It merges only edits that neither overlap nor
// touch, and refuses with a reason word whenever the woven result could read as Markdown that
// neither side wrote; it never writes conflict markers and never throws. Its work is bounded,
// as it runs on the main thread during a sync.

import { diffArrays } from 'diff';
import { lineRoles, mayHoldStructure, startsLikeBlock, tableCells, hasUnescapedPipe, type LineRole, type TextRoles, type UnsureReason } from './lineRoles';

export type BodyMergeReason =
  | 'size-cap' | 'line-ending-mismatch' | 'line-cap' | 'edit-cap' | 'overlap' | 'adjacent' | 'markdown-frontmatter'
  | UnsureReason;
export type BodyMergeResult = { ok: true; body: string } | { ok: false; reason: BodyMergeReason };

export const BODY_MERGE_LIMITS = { characters: 256_000, lines: 10_000, edits: 4_000, milliseconds: 150 } as const;

/** Options of the two diffs: the edit cap and the time cap after which the diff gives up. */
export const DIFF_OPTIONS = { maxEditLength: BODY_MERGE_LIMITS.edits, timeout: BODY_MERGE_LIMITS.milliseconds } as const;

/** A side's run of removed and added lines, as the base range [start, end) it replaces. */
export type Hunk = { start: number; end: number; at: number; added: string[] };

type Side = 'local' | 'server';
type Origin = { from: 'base'; base: number; local: number; server: number } | { from: Side; line: number } | { from: 'both'; local: number; server: number };

/** The lines of a text, each keeping its "\n"; the last may lack it. */
export function splitLines(text: string): string[] {
  return cutLines(text, false).lines;
}

/**
 * A text cut into lines, where each line starts (one entry more: the text's length), and whether
 * no line starts like a block; one pass serves the diff, the plain-text test and the result.
 */
type Cut = { lines: string[]; starts: number[]; plainStarts: boolean };

// A side is compared with the base this many lines at a time; after a line the base lacks at that
// point, the next line is looked for this far ahead in the base.
const REUSE_WINDOW = 32;
const REUSE_LOOKAHEAD = 8;

type Text = { text: string; cut: Cut };

/**
 * Cuts a text into lines. Given the base, a side's run of lines that stands in the base as it is (a
 * side's kept lines, as a rule) is found with one comparison and takes the base's own line strings:
 * most of a side is neither cut nor copied, and the diff compares those lines by identity instead
 * of character by character. The values are the same either way.
 */
function cutLines(text: string, testStarts: boolean, base?: Text): Cut {
  const lines: string[] = [];
  const starts: number[] = [];
  let plainStarts = testStarts;
  let start = 0;
  let next = 0;
  // Whether the last line looked for stood where the base was expected: only then is a whole window tried.
  let aligned = true;
  // The base's last line may lack its line break: it is matched as a line of its own.
  const windowEnd = base ? base.cut.lines.length - (base.text.endsWith('\n') ? 0 : 1) : 0;
  while (start < text.length) {
    // (A text whose line starts are still being tested goes line by line.)
    if (base && aligned && !plainStarts && next < windowEnd) {
      const until = Math.min(windowEnd, next + REUSE_WINDOW);
      const from = base.cut.starts[next]!;
      const to = base.cut.starts[until]!;
      // Two slices compared with '===' (startsWith is far slower on a sliced search text).
      if (text.slice(start, start + to - from) === base.text.slice(from, to)) {
        for (let at = next; at < until; at += 1) {
          lines.push(base.cut.lines[at]!);
          starts.push(start + base.cut.starts[at]! - from);
        }
        start += to - from;
        next = until;
        continue;
      }
      aligned = false;
    }
    if (plainStarts && startsLikeBlock(text, start)) plainStarts = false;
    starts.push(start);
    const newline = text.indexOf('\n', start);
    const end = newline < 0 ? text.length : newline + 1;
    let line = text.slice(start, end);
    if (base) {
      const limit = Math.min(base.cut.lines.length, next + REUSE_LOOKAHEAD);
      for (let at = next; at < limit; at += 1) {
        if (base.cut.lines[at] === line) {
          line = base.cut.lines[at]!;
          next = at + 1;
          aligned = true;
          break;
        }
      }
    }
    lines.push(line);
    start = end;
  }
  starts.push(text.length);
  return { lines, starts, plainStarts };
}

function lineEndings(text: string): 'crlf' | 'lf' | 'none' | 'mixed' {
  if (!text.includes('\r')) return text.includes('\n') ? 'lf' : 'none';
  if (/\r(?!\n)/.test(text)) return 'mixed';
  const crlf = text.includes('\r\n');
  const lf = /(^|[^\r])\n/.test(text);
  if (crlf && lf) return 'mixed';
  return crlf ? 'crlf' : lf ? 'lf' : 'none';
}

function mixedEndings(texts: readonly string[]): boolean {
  const seen = new Set(texts.map(lineEndings));
  seen.delete('none');
  return seen.has('mixed') || seen.size > 1;
}

/** The hunks of one side against the base, or null when the diff gave up. */
export function sideHunks(base: string[], side: string[]): Hunk[] | null {
  const changes = diffArrays(base, side, DIFF_OPTIONS);
  if (!changes) return null;
  const hunks: Hunk[] = [];
  let basePos = 0;
  let sidePos = 0;
  let open: Hunk | null = null;
  for (const change of changes) {
    if (!change.added && !change.removed) {
      open = null;
      basePos += change.count;
      sidePos += change.count;
      continue;
    }
    if (!open) {
      open = { start: basePos, end: basePos, at: sidePos, added: [] };
      hunks.push(open);
    }
    if (change.removed) {
      basePos += change.count;
      open.end = basePos;
    } else {
      open.added.push(...change.value);
      sidePos += change.count;
    }
  }
  return hunks;
}

/** Where each unchanged base line sits in a side (one entry more: the side's length). */
function sideMap(hunks: Hunk[], baseLength: number): { hunks: Hunk[]; map: Int32Array } {
  const map = new Int32Array(baseLength + 1);
  let shift = 0;
  let position = 0;
  const copy = (until: number) => {
    for (; position < until; position += 1) map[position] = position + shift;
  };
  for (const hunk of hunks) {
    copy(hunk.start);
    shift += hunk.added.length - (hunk.end - hunk.start);
    position = hunk.end;
  }
  copy(baseLength);
  map[baseLength] = baseLength + shift;
  return { hunks, map };
}

const sameHunk = (a: Hunk, b: Hunk): boolean => a.start === b.start && a.end === b.end && a.added.length === b.added.length && a.added.every((line, index) => line === b.added[index]);

function clash(a: Hunk, b: Hunk): 'overlap' | 'adjacent' | null {
  const aEmpty = a.start === a.end;
  const bEmpty = b.start === b.end;
  if (aEmpty && bEmpty) return a.start === b.start ? 'overlap' : null;
  if (a.start < b.end && b.start < a.end) return 'overlap';
  if (aEmpty && a.start > b.start && a.start < b.end) return 'overlap';
  if (bEmpty && b.start > a.start && b.start < a.end) return 'overlap';
  if (a.end === b.start || b.end === a.start) return 'adjacent';
  return null;
}

type Sides = { local: { hunks: Hunk[]; map: Int32Array }; server: { hunks: Hunk[]; map: Int32Array } };
type Take = (hunk: Hunk, from: Side | 'both', local: Hunk | undefined, server: Hunk | undefined) => void;

/** Hands over the hunks of both sides in base order, or says how two of them clash. */
function orderHunks({ local, server }: Sides, take: Take): 'overlap' | 'adjacent' | null {
  let li = 0;
  let si = 0;
  while (li < local.hunks.length || si < server.hunks.length) {
    const l = local.hunks[li];
    const s = server.hunks[si];
    let hunk: Hunk;
    let from: Side | 'both';
    if (l && s && sameHunk(l, s)) {
      hunk = l;
      from = 'both';
    } else if (l && s) {
      const found = clash(l, s);
      if (found) return found;
      from = l.start < s.start || (l.start === s.start && l.end < s.end) ? 'local' : 'server';
      hunk = from === 'local' ? l : s;
    } else {
      from = l ? 'local' : 'server';
      hunk = (l ?? s)!;
    }
    take(hunk, from, l, s);
    if (from === 'both' || from === 'local') li += 1;
    if (from === 'both' || from === 'server') si += 1;
  }
  return null;
}

type Weave = { lines: string[]; origins: Origin[] };

/** The merged lines, each with where it came from, for the structure checks. */
function weave(base: string[], sides: Sides): Weave | 'overlap' | 'adjacent' {
  const { local, server } = sides;
  const lines: string[] = [];
  const origins: Origin[] = [];
  let basePos = 0;
  const copyBase = (until: number) => {
    for (; basePos < until; basePos += 1) {
      lines.push(base[basePos]!);
      origins.push({ from: 'base', base: basePos, local: local.map[basePos]!, server: server.map[basePos]! });
    }
  };
  const clashed = orderHunks(sides, (take, from, l, s) => {
    copyBase(take.start);
    take.added.forEach((line, index) => {
      lines.push(line);
      if (from === 'both') origins.push({ from: 'both', local: l!.at + index, server: s!.at + index });
      else origins.push({ from, line: take.at + index });
    });
    basePos = take.end;
  });
  if (clashed) return clashed;
  copyBase(base.length);
  return { lines, origins };
}

/**
 * The merged text of plain texts, taken as runs of whole lines sliced from the three texts rather
 * than joined line by line: a text of thousands of lines is a few hundred runs.
 */
function weaveText(texts: Record<'base' | Side, { text: string; cut: Cut }>, sides: Sides): BodyMergeResult {
  const runs: string[] = [];
  const { base } = texts;
  let basePos = 0;
  const run = (of: { text: string; cut: Cut }, from: number, until: number) => {
    if (until > from) runs.push(of.text.slice(of.cut.starts[from], of.cut.starts[until]));
  };
  const clashed = orderHunks(sides, (take, from) => {
    run(base, basePos, take.start);
    run(texts[from === 'both' ? 'local' : from], take.at, take.at + take.added.length);
    basePos = take.end;
  });
  if (clashed) return { ok: false, reason: clashed };
  run(base, basePos, base.cut.lines.length);
  // Within a run only its last line may lack its "\n"; such a line anywhere but at the end would
  // run into the next one.
  for (let index = 0; index < runs.length - 1; index += 1) if (runs[index]!.charCodeAt(runs[index]!.length - 1) !== 10) return { ok: false, reason: 'overlap' };
  return { ok: true, body: runs.join('') };
}

const NO_MAP = new Int32Array(0);
const plainLines = (hunks: Hunk[]): boolean => hunks.every((hunk) => hunk.added.every((line) => !startsLikeBlock(line, 0) && !mayHoldStructure(line)));

/** Merges two edited bodies against their shared base, line by line, or says why it would not. */
export function mergeBodyThreeWay(base: string, local: string, server: string): BodyMergeResult {
  if (local === server) return { ok: true, body: local };
  if (local === base) return { ok: true, body: server };
  if (server === base) return { ok: true, body: local };
  try {
    return mergeChecked(base, local, server);
  } catch {
    // a merge that cannot be followed is one the user decides
    return { ok: false, reason: 'overlap' };
  }
}

function mergeChecked(base: string, local: string, server: string): BodyMergeResult {
  const { characters, lines: lineCap } = BODY_MERGE_LIMITS;
  if (base.length > characters || local.length > characters || server.length > characters) return { ok: false, reason: 'size-cap' };
  if (mixedEndings([base, local, server])) return { ok: false, reason: 'line-ending-mismatch' };
  const baseCut = cutLines(base, true);
  const localCut = cutLines(local, false, { text: base, cut: baseCut });
  const serverCut = cutLines(server, false, { text: base, cut: baseCut });
  const baseLines = baseCut.lines;
  const localLines = localCut.lines;
  const serverLines = serverCut.lines;
  if (baseLines.length > lineCap || localLines.length > lineCap || serverLines.length > lineCap) return { ok: false, reason: 'line-cap' };
  const localHunks = sideHunks(baseLines, localLines);
  if (!localHunks) return { ok: false, reason: 'edit-cap' };
  const serverHunks = sideHunks(baseLines, serverLines);
  if (!serverHunks) return { ok: false, reason: 'edit-cap' };
  // Text without any Markdown structure cannot have it disturbed: the walk of every line is
  // skipped. A side's lines are the base's kept lines and its added ones, so with a plain base
  // only the added lines need the test.
  const plain = baseCut.plainStarts && !mayHoldStructure(base) && plainLines(localHunks) && plainLines(serverHunks);
  if (plain) {
    return weaveText({ base: { text: base, cut: baseCut }, local: { text: local, cut: localCut }, server: { text: server, cut: serverCut } },
      { local: { hunks: localHunks, map: NO_MAP }, server: { hunks: serverHunks, map: NO_MAP } });
  }
  const sides: Sides = { local: sideMap(localHunks, baseLines.length), server: sideMap(serverHunks, baseLines.length) };
  const woven = weave(baseLines, sides);
  if (typeof woven === 'string') return { ok: false, reason: woven };
  const result = woven.lines;
  for (let index = 0; index < result.length - 1; index += 1) if (!result[index]!.endsWith('\n')) return { ok: false, reason: 'overlap' };
  const reason = structureCheck({
    base: lineRoles(baseLines), local: lineRoles(localLines), server: lineRoles(serverLines), result: lineRoles(result),
    baseLines, localLines, serverLines, resultLines: result, hunks: { local: localHunks, server: serverHunks }, origins: woven.origins,
  });
  return reason ? { ok: false, reason } : { ok: true, body: result.join('') };
}

// ---------------------------------------------------------------------------------------------
// Structure checks.

type Inputs = {
  base: TextRoles; local: TextRoles; server: TextRoles; result: TextRoles;
  baseLines: string[]; localLines: string[]; serverLines: string[]; resultLines: string[];
  hunks: Record<Side, Hunk[]>;
  origins: Origin[];
};

const other = (side: Side): Side => (side === 'local' ? 'server' : 'local');
const SIDES: readonly Side[] = ['local', 'server'];

/** Whether a side changes anything at or after a base position. */
const changesFrom = (hunks: Hunk[], position: number): boolean => hunks.some((hunk) => hunk.end > position || hunk.start >= position);
const touchesRange = (hunk: Hunk, start: number, end: number): boolean => (hunk.start === hunk.end ? hunk.start > start && hunk.start < end : hunk.start < end && hunk.end > start);

/** The first hunk of a side that removes or adds a line matching the test, or null. */
function firstHunkTouching(input: Inputs, side: Side, removed: (index: number) => boolean, added: (line: number) => boolean): Hunk | null {
  for (const hunk of input.hunks[side]) {
    for (let index = hunk.start; index < hunk.end; index += 1) if (removed(index)) return hunk;
    for (let index = 0; index < hunk.added.length; index += 1) if (added(hunk.at + index)) return hunk;
  }
  return null;
}

function edgeCheck(input: Inputs, removed: (index: number) => boolean, added: (side: Side, line: number) => boolean): boolean {
  return SIDES.some((side) => {
    const hunk = firstHunkTouching(input, side, removed, (line) => added(side, line));
    return hunk !== null && changesFrom(input.hunks[other(side)], hunk.start);
  });
}

function frontMatterCheck(input: Inputs): boolean {
  const front = input.base.front;
  const has = (side: Side) => input.hunks[side].length > 0;
  for (const side of SIDES) {
    if (!has(other(side))) continue;
    if (front) {
      const close = front.end - 1;
      // Any change inside the front matter, not only at its edges: its keys are read as a whole.
      if (!input[side].front || input.hunks[side].some((hunk) => hunk.start === 0 || hunk.start <= close)) return true;
    } else if (input[side].front) return true;
  }
  if (front && SIDES.every((side) => input.hunks[side].some((hunk) => hunk.start < front.end))) return true;
  return false;
}

function tableCheck(input: Inputs): boolean {
  for (const table of input.base.tables) {
    const changing = (side: Side) => input.hunks[side].filter((hunk) => touchesRange(hunk, table.start, table.end) || (hunk.start === hunk.end && hunk.start === table.end) || hunk.end === table.start);
    const local = changing('local');
    const server = changing('server');
    if (local.length === 0 || server.length === 0) continue;
    for (const hunk of [...local, ...server]) {
      const empty = hunk.start === hunk.end;
      if (!empty && hunk.start <= table.delimiter && hunk.end > table.header) return true;
      if (!empty && hunk.start < table.end && hunk.end > table.end) return true;
      if (hunk.end === table.start && !(empty && hunk.start < table.start)) return true;
      if (empty && (hunk.start === table.header + 1 || hunk.start === table.delimiter + 1 || hunk.start === table.end)) return true;
      if (empty && hunk.start === table.start) return true;
      // Formulas address rows by number, so rows added or removed under the other side's edits would move their targets.
      if (hunk.added.length !== hunk.end - hunk.start) return true;
    }
    const header = input.baseLines[table.header];
    const delimiter = input.baseLines[table.delimiter];
    const kept = input.result.tables.find((candidate) => input.resultLines[candidate.header] === header && input.resultLines[candidate.delimiter] === delimiter);
    if (!kept || kept.columns !== table.columns) return true;
    for (let index = kept.delimiter + 1; index < kept.end; index += 1) {
      const line = input.resultLines[index]!;
      if (tableCells(line).length !== kept.columns || !hasUnescapedPipe(line)) return true;
    }
  }
  return false;
}

function bothChangeBlock(input: Inputs, blocks: { start: number; end: number }[]): boolean {
  return blocks.some((block) => SIDES.every((side) => input.hunks[side].some((hunk) => touchesRange(hunk, block.start, block.end))));
}

function htmlCheck(input: Inputs): boolean {
  const all = [input.base, input.local, input.server];
  if (input.result.unclosedHtml && !all.every((text) => text.unclosedHtml)) return true;
  if (all.some((text) => text.openTags !== input.result.openTags)) return true;
  return bothChangeBlock(input, input.base.html);
}

/** A line's role as far as HTML goes: its role inside an HTML construct, else none. */
const htmlRole = (text: TextRoles, index: number): string | null => {
  const found = text.roles[index];
  return found?.family === 'html' ? found.role : null;
};

/**
 * The first base line before `until` that a side keeps but reads with another HTML role (an edit
 * elsewhere opened or ended a construct around it), or null.
 */
function firstHtmlRoleChange(input: Inputs, side: Side, until: number): number | null {
  let shift = 0;
  let index = 0;
  for (const hunk of [...input.hunks[side], null]) {
    const end = Math.min(until, hunk?.start ?? until);
    for (; index < end; index += 1) if (htmlRole(input.base, index) !== htmlRole(input[side], index + shift)) return index;
    if (hunk === null || hunk.start >= until) return null;
    shift += hunk.added.length - (hunk.end - hunk.start);
    index = hunk.end;
  }
  return null;
}

/**
 * A side whose first hunk touches an HTML edge, or that reads a base line before it with another
 * HTML role, while the other side changes at or after that position.
 */
function htmlEdgeCheck(input: Inputs): boolean {
  return SIDES.some((side) => {
    const hunk = firstHunkTouching(input, side, (index) => input.base.htmlEdges.has(index), (line) => input[side].htmlEdges.has(line));
    const until = hunk?.start ?? input.baseLines.length;
    const position = firstHtmlRoleChange(input, side, until) ?? hunk?.start;
    return position !== undefined && changesFrom(input.hunks[other(side)], position);
  });
}

const roleAt = (text: TextRoles, index: number): LineRole | undefined => text.roles[index];
const sameRole = (a: LineRole | undefined, b: LineRole | undefined): boolean => a !== undefined && b !== undefined && a.role === b.role;

function reasonOfRole(found: LineRole, expected: LineRole | null): BodyMergeReason {
  const family = found.family !== 'plain' ? found.family : expected?.family ?? 'table';
  switch (family) {
    case 'front': return 'markdown-frontmatter';
    case 'fence': return 'markdown-fence';
    case 'math': return 'markdown-math';
    case 'html': return 'markdown-html';
    default: return 'markdown-table';
  }
}

function roleCheck(input: Inputs): BodyMergeReason | null {
  for (let index = 0; index < input.origins.length; index += 1) {
    const origin = input.origins[index]!;
    const found = roleAt(input.result, index)!;
    let expected: LineRole | null;
    if (origin.from === 'base') {
      const baseRole = roleAt(input.base, origin.base);
      const localRole = roleAt(input.local, origin.local);
      const serverRole = roleAt(input.server, origin.server);
      if (sameRole(localRole, baseRole)) expected = serverRole ?? null;
      else if (sameRole(serverRole, baseRole)) expected = localRole ?? null;
      else expected = sameRole(localRole, serverRole) ? localRole! : null;
    } else if (origin.from === 'both') {
      const localRole = roleAt(input.local, origin.local);
      expected = sameRole(localRole, roleAt(input.server, origin.server)) ? localRole! : null;
    } else {
      expected = roleAt(input[origin.from], origin.line) ?? null;
    }
    if (!expected || expected.role !== found.role) return reasonOfRole(found, expected);
  }
  return null;
}

const isFenceLine = (text: TextRoles, index: number): boolean => /^fence:(open|close)/.test(text.roles[index]?.role ?? '');
const isMathEdge = (lines: string[], index: number): boolean => {
  const text = (lines[index] ?? '').replace(/\r?\n$/, '').trim();
  return text.startsWith('$$') || text.endsWith('$$');
};

function structureCheck(input: Inputs): BodyMergeReason | null {
  for (const text of [input.base, input.local, input.server, input.result]) if (text.unsure) return text.unsure;
  if (frontMatterCheck(input)) return 'markdown-frontmatter';
  const texts = [input.base, input.local, input.server];
  if (input.result.unclosedFence && !texts.every((text) => text.unclosedFence)) return 'markdown-fence';
  if (edgeCheck(input, (index) => isFenceLine(input.base, index), (side, line) => isFenceLine(input[side], line))) return 'markdown-fence';
  if (input.result.unclosedMath > 0 && texts.some((text) => text.unclosedMath === 0)) return 'markdown-math';
  if (bothChangeBlock(input, input.base.math)) return 'markdown-math';
  if (edgeCheck(input, (index) => isMathEdge(input.baseLines, index), (side, line) => isMathEdge(side === 'local' ? input.localLines : input.serverLines, line))) return 'markdown-math';
  if (tableCheck(input)) return 'markdown-table';
  if (htmlCheck(input)) return 'markdown-html';
  if (edgeCheck(input, (index) => input.base.calloutEdges.has(index), (side, line) => input[side].calloutEdges.has(line))) return 'markdown-container';
  if (htmlEdgeCheck(input)) return 'markdown-html';
  return roleCheck(input);
}
