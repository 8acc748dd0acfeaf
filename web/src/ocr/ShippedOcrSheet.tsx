// The recognition sheet over the program's own parts: the job queue, the plugin manager, the
// plugin worker through the engine loader, the PDF reader and the clipboard. Loaded with the sheet.
import { activeLocale } from '../i18n';
import { loadPdfModule } from '../pdf/pdfFiles';
import { catalogue } from '../plugins/catalogue';
import { engineLoader } from '../plugins/engineClient';
import { isLowMemory, pluginJobs } from '../plugins/pluginJobs';
import { pluginManager } from '../plugins/pluginManager';
import { pluginState } from '../plugins/pluginState';
import { createOcrClient } from './ocrClient';
import { OcrSheet, type OcrSheetDeps, type OcrSheetProps } from './OcrSheet';

const client = createOcrClient({ loader: engineLoader, files: () => catalogue.definition('ocr')?.files ?? [], locale: activeLocale });

const deps: OcrSheetDeps = {
  jobs: pluginJobs,
  state: pluginState,
  refresh: () => pluginManager.refresh(['ocr']),
  lowMemory: () => isLowMemory(),
  copy: (text) => navigator.clipboard.writeText(text),
  recognize: (bytes, signal) => client.recognize(bytes, signal),
  async *readPdf(bytes) {
    const pdf = await loadPdfModule();
    yield* pdf.readPdfForOcr(bytes);
  },
};

export default function ShippedOcrSheet(props: Omit<OcrSheetProps, 'deps'>) {
  return <OcrSheet {...props} deps={deps} />;
}
