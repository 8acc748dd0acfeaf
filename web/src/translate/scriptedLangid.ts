// Test builds only: the language detector's stand-in. The detector library is not part of this
// program yet; this one knows a handful of common words and answers codes as the library does.
import type { Engine } from '../plugins/pluginWorkerCore';

const WORDS: ReadonlyArray<[string, RegExp]> = [
  ['de', /\b(der|die|das|und|ist|nicht|ein|eine)\b/giu],
  ['fr', /\b(le|la|les|et|est|une|pas)\b/giu],
  ['no', /\b(og|ikke|er|jeg|det)\b/giu],
  ['es', /\b(el|los|y|es|una|pero)\b/giu],
];

export function scriptedDetect(text: string): string {
  if (/\p{Script=Han}/u.test(text)) return 'zh';
  if (/\p{Script=Cyrillic}/u.test(text)) return 'ru';
  let best = 'en';
  let most = 0;
  for (const [code, words] of WORDS) {
    const count = text.match(words)?.length ?? 0;
    if (count > most) [best, most] = [code, count];
  }
  return best;
}

export async function load(): Promise<Engine> {
  return { run: async (input) => scriptedDetect(String(input)) };
}
