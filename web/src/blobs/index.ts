// What other areas use of blob storage: the backend of an account, the chunked format and its
// uploads and reads, the bookkeeping of waiting uploads and the sweep slot of the sync pass.
export * from './types';
export { blobBackend, installOwnStorageChoice, ourBlobBackend, ownStorageBackend, OWN_STORAGE_CHANGED, uploadsHeldUntil, type OwnStorageChoice } from './blobBackend';
export { bucketBackend, BLOB_BUCKET } from './bucketBackend';
export { workerBackend, filesHostUrl, type FilesTransport } from './workerBackend';
export * from './attachmentPlain';
export * from './chunkedBlob';
export * from './chunkedUpload';
export * from './blobUploadRecovery';
export * from './usePendingUploads';
export { registerUploadSweep } from './uploadSweeps';
