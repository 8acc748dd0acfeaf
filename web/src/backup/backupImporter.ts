// The program's own full backup as an importer: its reader plugged in as the `tessellarium`
// source, the settings merge its run applies after the items are written, what a restore would add
// for the preview, and the pictures and files brought back once the items are in.
import i18n from '../i18n';
import { db } from '../db/database';
import { localAccount, restoredId } from '../import/applyImport';
import type { RunCallbacks } from '../import/runImport';
import type { ParsedImport } from '../import/importTypes';
import { libraryCallbacks } from '../import/importLibrary';
import { registerImportConverter } from '../import/sources';
import { formatFileSize } from '../editor/mediaStore';
import { updateSettings } from '../settings/settingsStore';
import { deviceBlobStore } from './backupActions';
import { parseFullBackup, restoreAdds, restoreBlobs, type ReadWords, type RestoredBlobs } from './fullBackup';
import { mergeRestoredSettings } from './restoreSettings';

export const BACKUP_SOURCE_ID = 'tessellarium';

const t = (key: string, options?: Record<string, unknown>): string => i18n.t(key, options) as string;

export function backupReadWords(): ReadWords {
  return {
    reading: t('importExport:backupWindow.reading'),
    parsing: t('importExport:backupWindow.parsing'),
    noManifest: t('importExport:backupWindow.noManifest'),
    unrecognised: (format) => t('importExport:backupWindow.unrecognised', { format }),
    noNotes: t('importExport:backupWindow.noNotes'),
    countMismatch: (manifestCount, foundCount) => t('importExport:backupWindow.countMismatch', { manifestCount, foundCount }),
    fileSize: formatFileSize,
  };
}

registerImportConverter(BACKUP_SOURCE_ID, (file, progress) => parseFullBackup(file, progress, backupReadWords()));

/** The import writer's callbacks, with a backup's settings groups merged in after its items are written. */
export const restoreCallbacks: RunCallbacks = {
  ...libraryCallbacks,
  applySettings: (settings, idMap) => {
    updateSettings((current) => mergeRestoredSettings(current, settings, idMap));
  },
};

/** The items and bytes a restore of `parsed` would add to this device. */
export function deviceRestoreAdds(parsed: ParsedImport): ReturnType<typeof restoreAdds> {
  return restoreAdds(parsed, {
    liveIds: async (ids) => new Set((await db.notes.bulkGet([...ids])).filter((row) => row !== undefined && row.deleted !== 1).map((row) => row!.id)),
    account: localAccount(),
    restoredId,
    hasPicture: deviceBlobStore.hasPicture,
    hasAttachment: deviceBlobStore.hasAttachment,
  });
}

/** Brings the backup's pictures and files into this device's caches, reporting progress. */
export function restoreDeviceBlobs(file: Blob, status: (text: string) => void): Promise<RestoredBlobs> {
  return restoreBlobs(file, deviceBlobStore, status, {
    pictures: (done, total) => t('importExport:backupWindow.restoringPictures', { done, total }),
    files: (done, total) => t('importExport:backupWindow.restoringFiles', { done, total }),
  });
}
