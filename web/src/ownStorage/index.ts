// The user's own storage in the front end: the native bridge, the blob backends and the object store.
export { S3TransportError, type Call, type FolderCall, type ObjectCall, type OpCall, type RestoreOpCall, type StorageReply, type StorageSlot, type StorageTransport } from './records';
export { StorageCommandError, createOwnStorageNative, unframeReply, type OwnStorageNative } from './ownStorageNative';
export { forgetStorage, installOwnStorageHooks, ownStorageNative, ownStorageThroughNative } from './ownStoragePlatform';
export { s3Backend, parseListing, parseCommonPrefixes, MULTIPART_PART_SIZE } from './s3Backend';
export { webdavBackend, webdavBlobCount, WEAK_TAG_WAIT_MS } from './webdavBackend';
export { parseMultistatus } from './multistatus';
export { objectName, folderPrefix, parseObjectName, isNonce, shardOf } from './ownStorageNames';
export { objectStore, type ObjectStore, type StoredObject } from './objectStore';
export { appStorageEnvironment, type StorageEnvironment } from './environment';
