// The language detector of the translation sheet: eld's small build, which carries its own n-gram
// tables, so it loads with no files and answers the codes eld reports ("en", "no", "zh").
import type { Engine } from '../plugins/pluginWorkerCore';

export async function load(): Promise<Engine> {
  const { eld } = await import('eld/small');
  return { run: async (input) => eld.detect(String(input)).language };
}
