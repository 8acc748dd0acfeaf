// The language of code blocks: the remembered last choice and the fence's info string.

export const CODE_LANGUAGE_KEY = 'tessellarium.codeLanguage';
export function lastCodeLanguage(): string {
  try {
    return localStorage.getItem(CODE_LANGUAGE_KEY) || 'plaintext';
  } catch {
    return 'plaintext';
  }
}

const isOption = (word: string) => word === 'fold' || word.includes('=');

/** The fence's info string with its language word set; the title and fold options after it are kept. */
export function infoWithLanguage(info: string, language: string): string {
  const trimmed = info.trim();
  const first = /^\S+/.exec(trimmed)?.[0] ?? '';
  // The options keep their exact text: a quoted title may hold several spaces.
  const options = first !== '' && !isOption(first) ? trimmed.slice(first.length).trimStart() : trimmed;
  // Plain text is what a fence without a language word means.
  const head = language === 'plaintext' ? (options !== '' ? 'plaintext' : '') : language;
  return [head, options].filter((part) => part !== '').join(' ');
}
