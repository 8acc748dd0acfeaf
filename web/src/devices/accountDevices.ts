// The signed-in account's devices as the device list shows them: the service's rows and which
// of them is this device. Answers an empty list without a service, an account or a reply.

import { CURRENT_PUBKEY_KEY } from '../account/authStorage';
import { serviceClient } from '../app/signInProvider';
import { readText } from '../core/storage';
import { deviceIdFor } from './deviceIdentity';
import { listDevices, type DeviceRow } from './devices';

export type AccountDevices = { rows: DeviceRow[]; selfDeviceId: string | null };
export type DeviceSource = () => Promise<AccountDevices>;

async function fromService(): Promise<AccountDevices> {
  const account = readText(CURRENT_PUBKEY_KEY);
  const client = serviceClient();
  if (!account || !client) return { rows: [], selfDeviceId: null };
  return { rows: await listDevices(client, account), selfDeviceId: deviceIdFor(account) };
}

let source: DeviceSource = fromService;

/** Replaces where the list comes from (the test build's stand-in account); null restores the service. */
export function registerDeviceSource(next: DeviceSource | null): void {
  source = next ?? fromService;
}

export function accountDevices(): Promise<AccountDevices> {
  return source();
}
