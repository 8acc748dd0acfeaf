// Token ids back to text through a byte-level BPE vocabulary: every vocabulary character stands
// for one byte, and the bytes of a whole run of tokens are read as UTF-8 together, so a character
// split across tokens comes back whole.

/** The byte each vocabulary character stands for: printable bytes as themselves, the other 68 from U+0100 on. */
function characterBytes(): Map<string, number> {
  const table = new Map<string, number>();
  let next = 256;
  for (let byte = 0; byte < 256; byte += 1) {
    const printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174 && byte <= 255);
    table.set(String.fromCodePoint(printable ? byte : next++), byte);
  }
  return table;
}

/**
 * A decoder over `vocab` (token text → id): ids at or above `eos` and ids the vocabulary lacks are
 * skipped; bytes that are not valid UTF-8 read as U+FFFD.
 */
export function createTokenDecoder(vocab: Readonly<Record<string, number>>, eos: number): (ids: readonly number[]) => string {
  const bytesOf = characterBytes();
  const texts = new Map<number, Uint8Array>();
  for (const [text, id] of Object.entries(vocab)) {
    if (!Number.isInteger(id) || id >= eos) continue;
    texts.set(id, Uint8Array.from([...text], (character) => bytesOf.get(character) ?? 0x3f));
  }
  const utf8 = new TextDecoder('utf-8');
  return (ids) => {
    const parts = ids.map((id) => (id < eos ? texts.get(id) : undefined)).filter((part): part is Uint8Array => part !== undefined);
    const joined = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let offset = 0;
    for (const part of parts) {
      joined.set(part, offset);
      offset += part.length;
    }
    return utf8.decode(joined);
  };
}
