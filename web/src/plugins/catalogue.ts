// The built-in catalogue of on-device engines: which pinned files each plugin key needs. The pins
// themselves (hashed path, size, SHA-256) are generated from the published files by
// tools/plugin-pins.mjs; this module only decides which of them belong together.
import productionPins from './pins/production.json';
import testPins from './pins/test.json';

export interface PluginFilePin {
  path: string;
  bytes: number;
  sha256: string;
  rawBytes?: number;
  rawSha256?: string;
}

export type PinTable = Readonly<Record<string, PluginFilePin>>;

export type PluginId = 'smartConnections' | 'ocr' | 'translate' | 'voice' | 'cleanup';

export interface PluginDefinition {
  id: PluginId;
  files: PluginFilePin[];
  needsRuntime: boolean;
  engine: () => 'web' | 'apple';
}

export const TRANSLATION_CODES = [
  'de', 'fr', 'it', 'es', 'nl', 'pl', 'pt', 'ja', 'ko', 'zh-Hant', 'ca', 'cs', 'sk', 'tr', 'sv', 'ar', 'uk', 'ru', 'th', 'af', 'az', 'be', 'bg',
  'bn', 'bs', 'da', 'el', 'et', 'eu', 'fa', 'fi', 'gl', 'gu', 'he', 'hi', 'hr', 'hu', 'id', 'is', 'kn', 'lt', 'lv', 'ml', 'mr', 'ms', 'nb',
  'ro', 'sl', 'sq', 'sr', 'ta', 'te', 'tl', 'ug', 'ur', 'vi', 'zh-Hans',
] as const;
export type TranslationCode = (typeof TRANSLATION_CODES)[number];

// These directions carry a source and a target vocabulary; all others one shared vocabulary.
const SEPARATE_VOCABULARIES: ReadonlySet<string> = new Set(['en-ja', 'en-ko', 'en-zh-Hant', 'zh-Hant-en', 'en-zh-Hans']);

/** Interface locale → translation code, for the default translation target. */
export const UI_LANGUAGE_MAP: Readonly<Record<string, TranslationCode>> = {
  ...Object.fromEntries(['de', 'fr', 'it', 'es', 'nl', 'pl', 'ja', 'ko', 'ca', 'cs', 'sk', 'tr', 'sv', 'ar', 'uk', 'ru', 'th'].map((code) => [code, code])),
  'pt-PT': 'pt',
  'pt-BR': 'pt',
  'zh-TW': 'zh-Hant',
} as Record<string, TranslationCode>;

export const RUNTIME_FILE = 'runtime/ort-wasm-simd-threaded.wasm';
export const TRANSLATE_ENGINE_FILE = 'translate/bergamot-engine.wasm.zst';

const OCR_FILES = [
  'ocr/ppocrv6-small-det.onnx',
  ...['ppocrv6-small-rec', 'ppocrv5-eslav-rec', 'ppocrv5-arabic-rec', 'ppocrv5-th-rec', 'ppocrv5-korean-rec'].flatMap((stem) => [`ocr/${stem}.onnx`, `ocr/${stem}-dict.txt`]),
];
const VOICE_FILES = ['encoder-q8.onnx', 'decoder-q8.onnx', 'vocab.json', 'generation-config.json'].map((tail) => `voice/whisper-small-${tail}`);
const CLEANUP_FILES = ['cleanup/dpdfnet2-48khz-hr.onnx'];
const SMART_CONNECTIONS_FILES = ['models/bekko256-vocab.txt', 'models/bekko256-vectors.bin'];

export type PluginKey = 'ocr' | 'voice' | 'cleanup' | `translate.${TranslationCode}`;

export function isTranslationKey(key: string): key is `translate.${TranslationCode}` {
  return key.startsWith('translate.') && (TRANSLATION_CODES as readonly string[]).includes(key.slice('translate.'.length));
}

export function translationCodeOf(key: PluginKey): TranslationCode | null {
  return isTranslationKey(key) ? (key.slice('translate.'.length) as TranslationCode) : null;
}

/** The family whose worker runs a key: "translate" for every language. */
export function familyOf(key: PluginKey): 'ocr' | 'voice' | 'cleanup' | 'translate' {
  return isTranslationKey(key) ? 'translate' : key;
}

export const PLUGIN_KEYS: readonly PluginKey[] = ['ocr', 'voice', 'cleanup', ...TRANSLATION_CODES.map((code) => `translate.${code}` as const)];

function pairPart(direction: string): string {
  return direction.toLowerCase();
}

/**
 * The catalogue over one pin table. A file the table lacks makes its key incomplete: such a key is
 * not offered, since it could never be verified.
 */
export function createCatalogue(table: PinTable) {
  const pin = (logical: string): PluginFilePin | null => table[logical] ?? null;

  // A direction's vocabulary may be the same file as its reverse direction's.
  const vocabulary = (kind: string, direction: string, reverse: string): string[] => {
    const own = `translate/${kind}-${pairPart(direction)}.spm.zst`;
    if (pin(own)) return [own];
    return [`translate/${kind}-${pairPart(reverse)}.spm.zst`];
  };

  const directionFiles = (source: string, target: string): string[] => {
    const direction = `${source}-${target}`;
    const reverse = `${target}-${source}`;
    const vocab = SEPARATE_VOCABULARIES.has(direction) ? [`translate/srcvocab-${pairPart(direction)}.spm.zst`, `translate/trgvocab-${pairPart(direction)}.spm.zst`] : vocabulary('vocab', direction, reverse);
    return [`translate/model-${pairPart(direction)}.bin.zst`, `translate/lex-${pairPart(direction)}.bin.zst`, ...vocab];
  };

  const resolve = (logicals: readonly string[]): PluginFilePin[] | null => {
    const pins: PluginFilePin[] = [];
    for (const logical of logicals) {
      const found = pin(logical);
      if (!found) return null;
      if (!pins.some((known) => known.path === found.path)) pins.push(found);
    }
    return pins;
  };

  /** A language's own files: both directions, a file the two share counted once. */
  const languageFiles = (code: TranslationCode): PluginFilePin[] | null => resolve([...directionFiles('en', code), ...directionFiles(code, 'en')]);

  const definitions: Record<PluginId, PluginDefinition | null> = {
    smartConnections: withFiles('smartConnections', resolve(SMART_CONNECTIONS_FILES), false),
    ocr: withFiles('ocr', resolve(OCR_FILES), true),
    translate: withFiles('translate', resolve([TRANSLATE_ENGINE_FILE]), false),
    voice: withFiles('voice', resolve(VOICE_FILES), true),
    cleanup: withFiles('cleanup', resolve(CLEANUP_FILES), true),
  };

  const runtime = pin(RUNTIME_FILE);

  /** The files a key installs (its own, the shared engine, the runtime when needed), or null when a pin is missing. */
  const fileSet = (key: PluginKey): PluginFilePin[] | null => {
    const code = translationCodeOf(key);
    if (code !== null) {
      const engine = definitions.translate;
      const own = languageFiles(code);
      return engine && own ? [...engine.files, ...own] : null;
    }
    const definition = definitions[key as 'ocr' | 'voice' | 'cleanup'];
    if (!definition) return null;
    if (!definition.needsRuntime) return definition.files;
    return runtime ? [...definition.files, runtime] : null;
  };

  /** The files that are the key's alone in size terms: a language's direction files, else the definition's. */
  const ownFiles = (key: PluginKey): PluginFilePin[] => {
    const code = translationCodeOf(key);
    if (code !== null) return languageFiles(code) ?? [];
    return definitions[key as 'ocr' | 'voice' | 'cleanup']?.files ?? [];
  };

  const sizeOf = (pins: readonly PluginFilePin[]) => pins.reduce((sum, file) => sum + file.bytes, 0);

  return {
    definition: (id: PluginId) => definitions[id],
    fileSet,
    ownSize: (key: PluginKey) => sizeOf(ownFiles(key)),
    setSize: (key: PluginKey) => sizeOf(fileSet(key) ?? []),
    /** Keys whose every file is pinned, in catalogue order. */
    keys: PLUGIN_KEYS.filter((key) => fileSet(key) !== null),
    runtime,
    sharedFiles: [runtime, definitions.translate?.files[0] ?? null].filter((file): file is PluginFilePin => file !== null),
    /** The file keys of one translation direction ("de", "en"), a vocabulary shared with the reverse direction included. */
    directionPaths: (source: string, target: string): string[] => directionFiles(source, target),
  };
}

function withFiles(id: PluginId, files: PluginFilePin[] | null, needsRuntime: boolean): PluginDefinition | null {
  return files ? { id, files, needsRuntime, engine: () => 'web' } : null;
}

export type Catalogue = ReturnType<typeof createCatalogue>;

/** The pins of this build: the published files, or in the test build the loopback host's fixtures. */
export const PIN_TABLE: PinTable = (import.meta.env.MODE === 'test' ? testPins : productionPins) as PinTable;

export const catalogue: Catalogue = createCatalogue(PIN_TABLE);
