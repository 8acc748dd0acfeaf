import { scanInlineTags } from '../syntax/inlineTags';
import { linkDisplayLabel } from '../syntax/noteLinks';
import { formatReminderBody, parseReminderBody, reminderTokens } from '../syntax/reminders';
import { isValidDay, isValidTime } from '../syntax/days';
import { loaded } from './lazyModules';
import { deployment } from '../boot/config';
import { demoMode } from '../core/demoMode';
import { inNativeShell } from '../platform/platform';
import { faviconUrl, isAllowedLink, isAllowedPictureSource, siteIconsOn } from './linkSafety';
import { CHIP_ICONS } from './icons';

// The inline pass: user text is escaped first, and only the markup built here from checked pieces becomes
// tags. Finished fragments are parked behind placeholders so later steps cannot reach into them.

export type InlineOptions = { tags?: boolean; noteLinks?: boolean; siteIcons?: SiteIcons };

const OPEN = '\u0001';
const CLOSE = '\u0002';
const PLACEHOLDER = new RegExp(`${OPEN}(\\d+)${CLOSE}`, 'g');

const HTML_SPECIAL = /[&<>"]/;

export function escapeHtml(text: string): string {
  // Most text has nothing to escape; one scan answers that before four replacing ones.
  if (!HTML_SPECIAL.test(text)) return text;
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function unescapeHtml(text: string): string {
  return text.replace(/&quot;/g, '"').replace(/&gt;/g, '>').replace(/&lt;/g, '<').replace(/&amp;/g, '&');
}

export class Parking {
  private readonly parts: string[] = [];
  // Parts that are one escaped character or entity: text, so they may stand inside an attribute.
  private readonly literal = new Set<number>();
  park(html: string): string {
    this.parts.push(html);
    return `${OPEN}${this.parts.length - 1}${CLOSE}`;
  }
  /** Parks escaped text that holds no tag: a link target or picture source may contain it. */
  parkLiteral(text: string): string {
    this.literal.add(this.parts.length);
    return this.park(text);
  }
  /**
   * The escaped text of an address or attribute value with its literal parts filled in, or null when it
   * holds any other part: HTML parked before links are read must never land inside an attribute.
   */
  attributeText(text: string): string | null {
    if (!text.includes(OPEN)) return text;
    let refused = false;
    const filled = text.replace(PLACEHOLDER, (_whole, index: string) => {
      if (!this.literal.has(Number(index))) refused = true;
      return this.parts[Number(index)] ?? '';
    });
    return refused ? null : filled;
  }
  /** The text of parked HTML with its tags left out, escaped for an attribute (an alt text). */
  plainText(text: string): string {
    if (!text.includes(OPEN)) return text;
    return this.restore(text).replace(/<[^>]*>/g, '').replace(/[<>"]/g, (char) => escapeHtml(char));
  }
  /** A placeholder whose HTML is given later with `fill`; until then it restores as nothing. */
  reserve(): { placeholder: string; slot: number } {
    const placeholder = this.park('');
    return { placeholder, slot: this.parts.length - 1 };
  }
  fill(slot: number, html: string): void {
    this.parts[slot] = html;
  }
  /** The HTML parked behind a text that is exactly one placeholder, else null. */
  parkedAlone(text: string): string | null {
    if (text.length < 3 || text[0] !== OPEN || text[text.length - 1] !== CLOSE || text.indexOf(OPEN, 1) >= 0) return null;
    const index = Number(text.slice(1, -1));
    return Number.isInteger(index) ? this.restore(this.parts[index] ?? '') : null;
  }
  restore(text: string): string {
    return text.includes(OPEN) ? this.expand(text, 0) : text;
  }
  // Parked parts can hold placeholders of their own; they are filled depth-first in one pass over each
  // string, never by rescanning the whole output. Past the depth bound what is left is dropped.
  private expand(text: string, depth: number): string {
    const pieces: string[] = [];
    let last = 0;
    for (let open = text.indexOf(OPEN); open >= 0; open = text.indexOf(OPEN, last)) {
      const close = text.indexOf(CLOSE, open + 1);
      const index = close > open + 1 ? Number(text.slice(open + 1, close)) : Number.NaN;
      if (!Number.isInteger(index)) {
        pieces.push(text.slice(last, open + 1));
        last = open + 1;
        continue;
      }
      pieces.push(text.slice(last, open));
      const part = this.parts[index] ?? '';
      if (!part.includes(OPEN)) pieces.push(part);
      else if (depth < 8) pieces.push(this.expand(part, depth + 1));
      last = close + 1;
    }
    pieces.push(text.slice(last));
    return pieces.join('');
  }
}

const ESCAPABLE = '\\\\`*_{}\\[\\]()#+\\-.!|~<>$=';
// A code span opens with a run of backticks and closes at the next run of the same length (the editor
// writes two or more around code holding a backtick, with a space inside each end).
const CODE_OR_ESCAPE = new RegExp(`(?<!\`)(\`+)(?!\`)([^\\n]*?[^\`\\n])\\1(?!\`)|\\\\([${ESCAPABLE}])`, 'g');
const CHIP = 'display:inline-flex;align-items:center;gap:0.25em;padding:0 0.4em;border-radius:999px;font-size:0.85em;border:1px solid';
const PRIORITY_COLOURS = {
  1: ['rgba(220,38,38,0.35)', 'rgba(220,38,38,0.1)', '#b91c1c'],
  2: ['rgba(180,83,9,0.35)', 'rgba(180,83,9,0.1)', '#973c00'],
  3: ['rgba(30,64,175,0.28)', 'rgba(30,64,175,0.1)', '#1e40af'],
} as const;
const COLOUR_VALUE = /^(?:#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})|(?:rgb|rgba|hsl|hsla)\([\d.,%/ ]+\))$/i;
const SIZE_VALUE = /^\d+(?:\.\d+)?(?:em|rem|px|%)$/;
const FAMILY_VALUE = /^[A-Za-z0-9 ,'-]+$/;

function filteredSpanStyle(style: string): string {
  const kept: string[] = [];
  for (const declaration of style.split(';')) {
    const [property, ...rest] = declaration.split(':');
    const name = (property ?? '').trim().toLowerCase();
    const value = rest.join(':').trim();
    if (name === 'color' && COLOUR_VALUE.test(value)) kept.push(`color: ${value}`);
    else if (name === 'font-size' && SIZE_VALUE.test(value)) kept.push(`font-size: ${value}`);
    else if (name === 'font-family' && FAMILY_VALUE.test(value)) kept.push(`font-family: ${value}`);
  }
  return kept.join('; ');
}

const FAVICON_STYLE = 'width:14px;height:14px;vertical-align:-2px;margin-inline-end:4px';
// The scheme and authority as written: everything a link's host is read from.
const WEB_AUTHORITY = /^https?:\/\/[^/?#\\]*/i;

/**
 * Site icons in front of web links for one render: the setting is read once, and the icon of a host is worked
 * out once however many links point at it (the host depends only on the address up to its path).
 */
export class SiteIcons {
  private on: boolean | null = null;
  private readonly byAuthority = new Map<string, string>();

  html(target: string): string {
    this.on ??= siteIconsOn();
    if (!this.on) return '';
    const authority = WEB_AUTHORITY.exec(target)?.[0];
    const known = authority === undefined ? undefined : this.byAuthority.get(authority);
    if (known !== undefined) return known;
    const address = faviconUrl(target, { demo: demoMode, nativeShell: inNativeShell, webAppHost: deployment.webAppHost });
    const html = address ? `<img class="zq-favicon" src="${escapeHtml(address)}" alt="" width="14" height="14" style="${FAVICON_STYLE}">` : '';
    if (authority !== undefined) this.byAuthority.set(authority, html);
    return html;
  }
}

export function renderInline(source: string, options: InlineOptions = {}, parking: Parking = new Parking()): string {
  return parking.restore(renderInlineParked(source, options, parking));
}

/**
 * The inline pass with its finished fragments left parked: the renderer fills every placeholder of a note in
 * one pass at the end instead of copying each line's HTML once more here.
 */
export function renderInlineParked(source: string, options: InlineOptions = {}, parking: Parking = new Parking()): string {
  const park = (html: string) => parking.park(html);
  const siteIcons = options.siteIcons ?? new SiteIcons();
  // Placeholder marks were removed from the whole text before the block pass; the ones left are ours.
  let text = source;

  // Inline mathematics first, with code spans skipped while looking for it.
  const math = loaded.math;
  if (math && text.includes('$')) {
    text = text.replace(/`[^`\n]+`|(?<!\\)\$(?![\s$])((?:\\.|[^$\n\\])*?)(?<![\s\\])\$(?!\d)/g, (whole, tex: string | undefined) => {
      if (tex === undefined) return whole;
      const html = math(tex, false);
      return html === null ? whole : park(html);
    });
  }

  // Code spans and backslash escapes leave the text before anything else can read it.
  if (text.includes('`') || text.includes('\\')) text = text.replace(CODE_OR_ESCAPE, (_whole, _ticks: string | undefined, code: string | undefined, char: string | undefined) =>
    code !== undefined ? park(`<code>${escapeHtml(/^ .*[^ ].* $/.test(code) ? code.slice(1, -1) : code)}</code>`) : parking.parkLiteral(escapeHtml(char!)));
  if (text.includes('&')) text = text.replace(/&(nbsp|amp|lt|gt|quot|apos);/g, (_whole, name: string) =>
    parking.parkLiteral(name === 'nbsp' ? '&nbsp;' : escapeHtml({ amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" }[name] ?? '')));
  text = escapeHtml(text);

  // Pictures, optionally wrapped in a link.
  if (text.includes('![')) text = text.replace(
    /(\[)?!\[([^\]]*)\]\(([^)\s]+)(?:\s+&quot;([^"]{0,2000}?)&quot;)?\)(\{[^}\n]*\})?(?:\]\(([^)\s]+)(?:\s+&quot;[^"]{0,2000}?&quot;)?\)(\{[^}\n]*\})?)?/g,
    (whole, open: string | undefined, writtenAlt: string, writtenSource: string, caption: string | undefined, suffix: string | undefined, writtenHref: string | undefined, linkSuffix: string | undefined) => {
      if (open && writtenHref === undefined) return whole;
      const source = parking.attributeText(writtenSource);
      const href = writtenHref === undefined ? undefined : parking.attributeText(writtenHref);
      if (source === null || href === null) return whole;
      const address = unescapeHtml(source);
      if (!isAllowedPictureSource(address)) return whole;
      const alt = parking.plainText(writtenAlt);
      const options = linkSuffix ?? suffix ?? '';
      const width = /width=(\d{1,3})/.exec(options)?.[1];
      const align = /(?:^|[\s{])align=(left|center|right|justify)/.exec(options)?.[1];
      const captionAlign = /caption-align=(left|center|right)/.exec(options)?.[1] ?? 'left';
      const blockAlign = align === 'center' ? 'display:block;margin-left:auto;margin-right:auto;' : align === 'right' ? 'display:block;margin-left:auto;' : '';
      const style = `max-width:100%;border-radius:8px;${width ? `width:${Math.min(100, Number(width))}%;` : ''}${caption ? '' : blockAlign}`;
      let html = `<img src="${escapeHtml(address)}" alt="${alt}" style="${style}">`;
      if (caption) {
        html = `<figure style="margin:1em 0;${blockAlign}"><img src="${escapeHtml(address)}" alt="${alt}" style="max-width:100%;border-radius:8px;${width ? `width:${Math.min(100, Number(width))}%;` : ''}"><figcaption dir="auto" style="font-size:0.85em;opacity:0.72;text-align:${captionAlign}">${caption}</figcaption></figure>`;
      }
      if (href !== undefined) {
        if (!isAllowedLink(unescapeHtml(href))) return whole;
        html = `<a href="${href}" target="_blank" rel="noopener noreferrer">${html}</a>`;
      }
      return park(html);
    },
  );

  // Attachment chips.
  if (text.includes('zq:file/')) text = text.replace(/\[([^\]|\n]+)\|([^|\]\n]*)\|([^|\]\n]*)\]\(zq:file\/([0-9a-f-]{36})\)/g, (_whole, name: string, size: string) =>
    park(`<span class="zq-attachment-chip" title="This attachment is encrypted and only accessible within Tessellarium. Use the full backup (zip) export to include file attachments." style="${CHIP} #d4d4d4">${CHIP_ICONS.paperclip}${name}${size.trim() ? ` (${size.trim()})` : ''}</span>`));

  // The icon set is not part of this module; without it every icon token renders as nothing.
  if (text.includes('con[') || text.includes('ogo[')) text = text.replace(/:(?:icon|logo)\[[a-z0-9][a-z0-9-]*\]/g, '');

  // Task tokens.
  if (text.includes(':remind[')) text = text.replace(reminderTokens(), (whole, body: string) => {
    const spec = parseReminderBody(body);
    if (!spec) return whole;
    const label = escapeHtml(formatReminderBody(spec));
    return spec.time
      ? park(`<span class="zq-task-reminder" style="${CHIP} var(--zq-rem-border,rgba(37,99,235,0.35));background:var(--zq-rem-bg,rgba(37,99,235,0.1));color:var(--zq-rem-fg,#1d4ed8)">${CHIP_ICONS.bell}${label}</span>`)
      : park(`<span class="zq-task-date" style="${CHIP} rgba(115,115,115,0.35);background:rgba(115,115,115,0.1);color:#525252">${CHIP_ICONS.calendar}${label}</span>`);
  });
  if (text.includes(':p[')) text = text.replace(/:p\[([123])\]/g, (_whole, digit: string) => {
    const number = Number(digit) as 1 | 2 | 3;
    const [border, background, colour] = PRIORITY_COLOURS[number];
    return park(`<span class="zq-task-priority zq-task-priority-${number}" style="${CHIP} ${border};background:${background};color:${colour}">${CHIP_ICONS.flag}P${number}</span>`);
  });
  if (text.includes(':done[')) text = text.replace(/:done\[(\d{4}-\d{2}-\d{2})(?: (\d{2}:\d{2}))?\]/g, (whole, day: string, time: string | undefined) => {
    if (!isValidDay(day) || (time !== undefined && !isValidTime(time))) return whole;
    return park(`<span class="zq-task-done-stamp" style="${CHIP} rgba(22,163,74,0.35);color:#15803d">${CHIP_ICONS.check}${day}${time ? ` ${time}` : ''}</span>`);
  });

  // Note links: labelled first, then bare; the suggested marker was escaped above and is dropped here.
  const noteLink = (target: string, label: string) => {
    const shown = label.trim();
    return options.noteLinks
      ? park(`<a href="#" data-note-link="${target.trim()}">${shown}</a>`)
      : park(`<span class="zq-note-link">${shown}</span>`);
  };
  if (text.includes('[[')) text = text.replace(/(?<!!)\[\[([^\]|]+)\|([^\]]+)\]\](?:&lt;!--suggested--&gt;)?/g, (whole, written: string, label: string) => {
    const target = parking.attributeText(written);
    return target === null || target.trim() === '' ? whole : noteLink(target, label);
  });
  if (text.includes('[[')) text = text.replace(/(?<!!)\[\[([^\]|]+)\]\](?:&lt;!--suggested--&gt;)?/g, (whole, written: string) => {
    const target = parking.attributeText(written);
    return target === null || target.trim() === '' ? whole : noteLink(target, escapeHtml(linkDisplayLabel(unescapeHtml(target))));
  });

  // Links with an allowed scheme; everything else stays as written.
  // A target may hold balanced parentheses ('https://example.com/a_(b)').
  if (text.includes('](')) text = text.replace(/\[([^\]\n]+)\]\(((?:[^()\s]|\([^()\s]*\))+)(?:\s+&quot;[^"]{0,2000}?&quot;)?\)/g, (whole, label: string, written: string) => {
    const target = parking.attributeText(written);
    if (target === null || !isAllowedLink(unescapeHtml(target))) return whole;
    const newTab = target.startsWith('#') ? '' : ' target="_blank" rel="noopener noreferrer"';
    return park(`<a href="${target}"${newTab}>${siteIcons.html(unescapeHtml(target))}${label}</a>`);
  });
  if (text.includes('&lt;')) {
    text = text.replace(/&lt;(https?:\/\/[^\s&]+(?:&amp;[^\s&]+)*)&gt;/g, (whole, written: string) => {
      const url = parking.attributeText(written);
      if (url === null) return whole;
      const icon = siteIcons.html(unescapeHtml(url));
      // The icon travels with the first character so a line never breaks between them.
      const shown = icon ? `<span style="white-space:nowrap">${icon}${url.slice(0, 1)}</span>${url.slice(1)}` : url;
      return park(`<a href="${url}" target="_blank" rel="noopener noreferrer">${shown}</a>`);
    });
    text = text.replace(/&lt;([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})&gt;/g, (_whole, address: string) =>
      park(`<a href="mailto:${address}">${address}</a>`));

    // The small set of inline HTML bodies may carry.
    text = text.replace(/&lt;(\/?)(u|sup|sub|mark)&gt;/gi, (_whole, slash: string, tag: string) => park(`<${slash}${tag.toLowerCase()}>`));
    text = text.replace(/&lt;br\s*\/?&gt;/gi, () => park('<br>'));
    text = text.replace(/&lt;span style=&quot;([^"<>]*?)&quot;&gt;/gi, (_whole, style: string) => {
      const filtered = filteredSpanStyle(unescapeHtml(style));
      return park(filtered ? `<span style="${escapeHtml(filtered)}">` : '<span>');
    });
    text = text.replace(/&lt;mark style=&quot;background-color:\s*([^"<>;]*?);?&quot;&gt;/gi, (_whole, colour: string) => {
      const value = unescapeHtml(colour).trim();
      return park(COLOUR_VALUE.test(value) ? `<mark style="background-color: ${escapeHtml(value)}">` : '<mark>');
    });
    text = text.replace(/&lt;\/span&gt;/gi, () => park('</span>'));
  }

  // Emphasis and friends.
  if (text.includes('==')) text = text.replace(/==([^=\n]+)==/g, '<mark>$1</mark>');
  if (text.includes('||')) text = text.replace(/(?<![|\\])\|\|(?![\s|])([^\n]*?[^\s\\])\|\|(?!\|)/g, '<span class="zq-spoiler" tabindex="0"><span class="zq-spoiler-text">$1</span></span>');
  // Marks may hold others and reach across the line breaks of one paragraph; a "*" run may stand inside a
  // word, an "_" run may not; a closing run never follows white space.
  if (text.includes('*')) {
    text = text.replace(/\*\*\*(?!\s)([^*]+?)(?<!\s)\*\*\*/g, '<strong><em>$1</em></strong>');
    text = text.replace(/\*\*(?![\s*])((?:[^*]|(?<!\*)\*(?![\s*])[^*]*?[^\s*]\*(?!\*))+?)(?<![\s*])\*\*/g, '<strong>$1</strong>');
    text = text.replace(/(?<!\*)\*(?![\s*])([^*]*?[^\s*])\*(?!\*)/g, '<em>$1</em>');
  }
  if (text.includes('_')) {
    text = text.replace(/(?<![\p{L}\p{N}_])__(?!\s)([^_]+?)(?<!\s)__(?![\p{L}\p{N}_])/gu, '<strong>$1</strong>');
    text = text.replace(/(?<![\p{L}\p{N}_])_(?![\s_])([^_]*?[^\s_])_(?![\p{L}\p{N}_])/gu, '<em>$1</em>');
  }
  if (text.includes('~~')) text = text.replace(/~~(?!\s)([^~]+?)(?<!\s)~~/g, '<del>$1</del>');

  if (options.tags !== false && text.includes('#')) {
    const tags = scanInlineTags(text);
    for (const tag of tags.reverse()) {
      text = `${text.slice(0, tag.from)}${park(`<span class="zq-inline-tag">${text.slice(tag.from, tag.to)}</span>`)}${text.slice(tag.to)}`;
    }
  }
  return text;
}
