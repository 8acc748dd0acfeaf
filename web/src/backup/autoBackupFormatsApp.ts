// The backup formats automatic backups use in the app: full backups packed from this device's
// picture and file stores. Loaded with the first run.
import { createBackupFormats, type FullZipBuilder } from './autoBackupFormats';
import { deviceMedia } from './backupActions';
import { writeFullBackup } from './fullBackup';
import { memorySink } from './zipWriter';

/** The full backup's zip in memory. */
const buildFullZip: FullZipBuilder = async (notes, groups, onStep, signal) => {
  const sink = memorySink();
  const missing = await writeFullBackup(sink, {
    notes,
    media: deviceMedia,
    folders: groups.folders,
    settings: groups.manifest,
    progress: (report) => onStep({ step: report.step, done: report.done ?? 0, total: report.total ?? 0 }),
    signal,
  });
  return { zip: sink.bytes(), missing };
};

export const appBackupFormats = createBackupFormats(buildFullZip);
