// What the own-storage backends and the object store need from the rest of the app: the demo
// switch, the local-only network guard, the storage fault log and a console. Tests hand in fakes.
import { authEnvironment } from '../authStorage/environment';
import { assertBackendNetworkAllowed } from '../sync/localOnly';
import { recordSyncFault } from '../sync/syncFaults';

export interface StorageEnvironment {
  /** True in demo mode: nothing is sent. */
  demo(): boolean;
  /** Throws `LocalOnlyNetworkBlockedError` when nothing may leave this device. */
  guardNetwork(): void;
  /** One entry of the storage fault log, step "bucket". */
  recordFault(fault: { status?: number; code?: string; ref: string }): void;
  warn(message: string, ...details: unknown[]): void;
}

export const appStorageEnvironment: StorageEnvironment = {
  demo: () => authEnvironment().demo(),
  guardNetwork: assertBackendNetworkAllowed,
  recordFault: ({ status, code, ref }) => recordSyncFault({ step: 'bucket', status, code, ref }),
  warn: (message, ...details) => console.warn(message, ...details),
};
