// Test builds only: no translation model ships anywhere, so test builds start the real Bergamot
// binary and then translate with this scripted stand-in for its classes. A model knows its direction
// from the pin its bytes match, so only verified, unpacked bytes can make one. Its "translation"
// tags each word with the target code ("Hallo" → "Hallo_en", through English to French "Hallo_en_fr"); marker words in a text script the
// faults a real translator shows.
import { bytesToHex } from '@noble/hashes/utils.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { PIN_TABLE } from '../plugins/catalogue';
import { startBergamot, type AlignedMemory, type BergamotModule, type BergamotResponse, type ResponseOptions, type Vector } from './bergamot';

class ScriptedVector<T> implements Vector<T> {
  readonly items: T[] = [];
  push_back(value: T) {
    this.items.push(value);
  }
  size() {
    return this.items.length;
  }
  get(index: number): T {
    const item = this.items[index];
    if (item === undefined) throw new Error('out of range');
    return item;
  }
  delete() {}
}

class ScriptedMemory implements AlignedMemory {
  private readonly view: Uint8Array;
  constructor(bytes: number, readonly alignment: number) {
    this.view = new Uint8Array(bytes);
  }
  getByteArrayView() {
    return this.view;
  }
  delete() {}
}

const directionOfBytes = (bytes: Uint8Array): string | null => {
  const digest = bytesToHex(sha256(bytes));
  const path = Object.entries(PIN_TABLE).find(([, pin]) => pin.rawSha256 === digest)?.[0];
  const name = path?.startsWith('translate/model-') ? path.slice('translate/model-'.length, path.indexOf('.')) : null;
  return name;
};

class ScriptedModel {
  readonly target: string;
  constructor(_config: string, model: ScriptedMemory) {
    const direction = directionOfBytes(model.getByteArrayView());
    if (!direction || model.alignment !== 256) throw new Error('model bytes match no pinned model');
    this.target = direction.startsWith('en-') ? direction.slice(3) : 'en';
  }
  delete() {}
}

const PLACEHOLDER = /⟦\d+⟧/g;

/** One scripted translation; throws for "THROWBATCH" in HTML mode, and "SLOWLY" takes a while. */
export function scriptedTranslate(text: string, target: string, html: boolean): string {
  if (html && text.includes('THROWBATCH')) throw new Error('scripted failure');
  if (text.includes('SLOWLY')) for (const until = Date.now() + 1500; Date.now() < until; );
  if (text.includes('TAGSONLY')) return html ? '<b> </b>' : '';
  let out = text.replace(/(<[^>]*>)|(⟦\d+⟧)|(\p{L}[\p{L}\p{M}\p{N}_]*)/gu, (whole, tag: string | undefined, mark: string | undefined) => (tag || mark ? whole : `${whole}_${target}`));
  if (text.includes('DROPMARK')) out = out.replace(PLACEHOLDER, '');
  if (text.includes('REPEATMARK')) out = out.replace(PLACEHOLDER, (mark) => `${mark} ${mark}`);
  return out;
}

function translateAll(models: ScriptedModel[], input: Vector<string>, options: Vector<ResponseOptions>): Vector<BergamotResponse> {
  const out = new ScriptedVector<BergamotResponse>();
  for (let i = 0; i < input.size(); i += 1) {
    const html = options.get(i).html;
    const text = models.reduce((current, model) => scriptedTranslate(current, model.target, html), input.get(i));
    out.push_back({ getTranslatedText: () => text });
  }
  return out;
}

/** Starts the real binary (so a damaged or cut engine fails as it would), then answers the stand-in. */
export async function startScripted(wasm: ArrayBuffer): Promise<BergamotModule> {
  await startBergamot(wasm);
  return {
    AlignedMemory: ScriptedMemory,
    AlignedMemoryList: ScriptedVector<AlignedMemory>,
    TranslationModel: ScriptedModel as unknown as BergamotModule['TranslationModel'],
    BlockingService: class {
      translate = (model: unknown, input: Vector<string>, options: Vector<ResponseOptions>) => translateAll([model as ScriptedModel], input, options);
      translateViaPivoting = (first: unknown, second: unknown, input: Vector<string>, options: Vector<ResponseOptions>) => translateAll([first as ScriptedModel, second as ScriptedModel], input, options);
      delete() {}
    },
    VectorString: ScriptedVector<string>,
    VectorResponseOptions: ScriptedVector<ResponseOptions>,
  };
}
