// The Bergamot translator's Emscripten glue is a classic script that fills a global `Module`; the
// translation engine imports it as "virtual:bergamot-glue", a module whose default export runs the
// glue over the `Module` object it is given. The environment probes are shadowed so the glue takes
// neither the Node.js path (under the test runner) nor the script-loading one: the WebAssembly
// binary is always handed in, never fetched.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const ID = 'virtual:bergamot-glue';
const RESOLVED = `\0${ID}`;

export function bergamotGlue() {
  return {
    name: 'tessellarium-bergamot-glue',
    resolveId: (id) => (id === ID ? RESOLVED : null),
    load(id) {
      if (id !== RESOLVED) return null;
      const path = createRequire(import.meta.url).resolve('@browsermt/bergamot-translator/worker/bergamot-translator-worker.js');
      // The glue copies its exports onto `this` as well, which is undefined in a module's plain call.
      const sloppyGlobal = 'var global_object = this;';
      const source = readFileSync(path, 'utf8');
      if (!source.includes(sloppyGlobal)) throw new Error('bergamot-glue: the glue no longer has the expected shape');
      const glue = source.replace(sloppyGlobal, 'var global_object = {};');
      return `export default function startGlue(Module) {\nvar process, importScripts, window, document;\n${glue}\nreturn Module;\n}\n`;
    },
  };
}
