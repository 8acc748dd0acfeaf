// The words of the closing sentence for missing media, shared by every export that reports them.
import type { MissingWords } from './backupActions';

type Translate = (key: string, options?: Record<string, unknown>) => string;

export function missingWords(t: Translate): MissingWords {
  return {
    pictures: (count) => t('importExport:missing.pictures', { count }),
    files: (count) => t('importExport:missing.files', { count }),
    both: (pictures, files) => t('importExport:missing.both', { pictures, files }),
    failed: (items, count) => t('importExport:missing.failed', { items, count }),
    notFound: (items, count) => t('importExport:missing.notFound', { items, count }),
    tooLarge: (items, count) => t('importExport:missing.tooLarge', { items, count }),
  };
}
