// Tag names as imports meet them: cleaned to what the tag row can hold, and read from front matter.

export const TAG_MAX_LENGTH = 30;

export function cleanTag(text: string): string {
  return text
    .trim()
    .replace(/^#+/, '')
    .replace(/[,\u060C\u3001\uFF0C#]/g, '')
    .replace(/\p{Cc}/gu, '')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, TAG_MAX_LENGTH);
}

function unquote(value: string): string {
  const trimmed = value.trim();
  if (trimmed.length >= 2 && (trimmed[0] === '"' || trimmed[0] === "'") && trimmed.endsWith(trimmed[0])) return trimmed.slice(1, -1);
  return trimmed;
}

/** Tags named by "tags:" or "tag:" lines: an inline list, one value, or a block of "- value" lines. */
export function tagsFromFrontMatter(text: string): string[] {
  const tags: string[] = [];
  const add = (value: string) => {
    const tag = cleanTag(unquote(value));
    if (tag !== '') tags.push(tag);
  };
  let inBlock = false;
  for (const line of text.split(/\r?\n/)) {
    if (inBlock) {
      const item = /^\s*-\s+(.*)$/.exec(line);
      if (item) {
        add(item[1]!);
        continue;
      }
      inBlock = false;
    }
    const entry = /^\s*(tags?)\s*:(.*)$/i.exec(line);
    if (!entry) continue;
    const value = entry[2]!.trim();
    if (value === '') inBlock = true;
    else if (value.startsWith('[') && value.endsWith(']')) value.slice(1, -1).split(',').forEach(add);
    else add(value);
  }
  return tags;
}
