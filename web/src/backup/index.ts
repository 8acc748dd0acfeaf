// What other areas use of the backups: the formats, the full backup zip, the save-file guard and
// the export names.
export {
  BackupWrongKeyError,
  backupFileName,
  backupKeyCopy,
  buildBackupPayload,
  buildEncryptedTextBackup,
  decryptBackup,
  decryptBackupWithForeignPhrase,
  decryptFullBackupZip,
  decryptFullBackupZipWithForeignPhrase,
  localDateStamp,
  sealFullBackup,
  withBackupKey,
  type BackupNote,
  type BackupPayload,
  type OpenWords,
} from './backupFormat';
export { describeMissing, deviceMedia, exportAllMarkdownZip, exportEncryptedFullBackup, type ExportOutcome, type MissingWords } from './backupActions';
export { FULL_BACKUP_STEPS, writeFullBackup, type FullBackupInput, type MediaSource, type MissingMedia } from './fullBackup';
export { exportSlug, isUntitledTitle, uniqueExportSlugs, vaultFieldsMarkdown, windowsSafeName } from './exportNames';
export { SAVE_SIBLING_SUFFIX, protectedFolder, replaceFileWhole, saveErrorText, type SaveFs, type SaveResult } from './saveFile';
export { saveFailureText, saveFile, saveStream } from './saveFileNative';
export { installBackupWindowHooks } from './BackupTabs';
export { QrPictureError, readPhrasePicture, readQrPicture, type PhrasePicture, type QrScan } from './qrPicture';
export { memorySink, type ZipSink } from './zipWriter';
