// Folding for comparing what the user types with names: case, width, accents and script variants fold
// away so that a name typed without accents matches the accented one.

const SPECIAL: Record<string, string> = { 'ł': 'l', 'ß': 'ss', 'ı': 'i', 'œ': 'oe', 'ς': 'σ' };
const characterCache = new Map<string, string>();

function foldCharacter(character: string): string {
  const cached = characterCache.get(character);
  if (cached !== undefined) return cached;
  const folded = SPECIAL[character] ?? character.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
  characterCache.set(character, folded);
  return folded;
}

function isLatinGreekCyrillic(code: number): boolean {
  return (code >= 0xc0 && code <= 0x4ff) || (code >= 0x1e00 && code <= 0x1fff);
}

export function foldText(text: string): string {
  // eslint-disable-next-line no-control-regex
  if (/^[\u0000-\u007f]*$/.test(text)) return text.toLowerCase();
  let folded = text.normalize('NFKC').toLowerCase();
  if (/[\u0600-\u06ff]/.test(folded)) {
    folded = folded
      .replace(/[\u064b-\u0652\u0640]/g, '')
      .replace(/[آأإٱ]/g, 'ا')
      .replace(/ى/g, 'ي')
      .replace(/ة/g, 'ه')
      .replace(/[\u0660-\u0669]/g, (digit) => String(digit.charCodeAt(0) - 0x660))
      .replace(/[\u06f0-\u06f9]/g, (digit) => String(digit.charCodeAt(0) - 0x6f0));
  }
  folded = folded.replace(/[\u30a1-\u30f6\u30fd\u30fe]/g, (kana) => String.fromCharCode(kana.charCodeAt(0) - 0x60));
  let out = '';
  for (const character of folded) out += isLatinGreekCyrillic(character.codePointAt(0)!) ? foldCharacter(character) : character;
  return out;
}

const searchCache = new Map<string, string>();

/** The folded text with every run of white space as one space. */
export function foldForSearch(text: string): string {
  const long = text.length >= 1000;
  if (long) {
    const cached = searchCache.get(text);
    if (cached !== undefined) return cached;
  }
  const folded = foldText(text).replace(/\s+/g, ' ');
  if (long) {
    if (searchCache.size >= 500) searchCache.clear();
    searchCache.set(text, folded);
  }
  return folded;
}
