// Test builds only: a stand-in for the recognition sheet, so the checks of the worker and the job
// queue drive a request through the real path (status check, verified files, worker, job queue)
// with the test engine. The request's bytes are the engine's input as JSON; the engine's text is
// inserted. The program's own sheet takes the requests of the note editor.
import { engineLoader } from '../plugins/engineClient';
import { catalogue } from '../plugins/catalogue';
import { pluginJobs } from '../plugins/pluginJobs';
import { pluginManager } from '../plugins/pluginManager';
import { pluginState } from '../plugins/pluginState';
import { openPluginCard, type OcrJobRequest } from '../notesView/pluginJobRequest';

export const TEST_OCR_PLUGIN = 'ocr:latin';

export function showTestOcrRequest(request: OcrJobRequest): void {
  void (async () => {
    if (pluginState.get('ocr').status !== 'on') await pluginManager.refresh(['ocr']);
    if (pluginState.get('ocr').status !== 'on') {
      openPluginCard('ocr');
      return;
    }
    pluginJobs.start('ocr', request.noteId, async ({ signal, progress }) => {
      const bytes = await request.load();
      if (!bytes) throw new Error('read-failed');
      const files = Object.fromEntries((catalogue.definition('ocr')?.files ?? []).map((pin) => [pin.path.slice(pin.path.lastIndexOf('/') + 1), pin]));
      await engineLoader.ensureLoaded(TEST_OCR_PLUGIN, files, true, signal);
      const result = (await engineLoader.run(TEST_OCR_PLUGIN, JSON.parse(new TextDecoder().decode(bytes)), progress)) as { text: string };
      request.insert?.(result.text);
      return result;
    });
  })();
}
