// The translation sheet answers translate requests; its code loads when the first one comes.
import { registerPluginJobSheet } from '../notesView/pluginJobRequest';

export function registerTranslateSheet(): () => void {
  return registerPluginJobSheet('translate', (request) => void import('./openTranslateSheet').then((sheet) => sheet.openTranslateSheet(request)));
}
