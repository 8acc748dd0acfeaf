// The account's device list as the user sees it: active rows grouped into slots, one slot per
// device group (installs sharing a device), latest activity first.

import type { DeviceRow } from './devices';

export type DeviceSlot = { key: string; lastSeenAt: string; isSelf: boolean; rows: DeviceRow[] };

const byLatest = (a: DeviceRow, b: DeviceRow) => Date.parse(b.last_seen_at) - Date.parse(a.last_seen_at);

export function deviceSlots(rows: readonly DeviceRow[], selfDeviceId: string | null): DeviceSlot[] {
  const groups = new Map<string, DeviceRow[]>();
  for (const row of rows) {
    if (row.revoked_at) continue;
    const key = row.device_group || row.device_id;
    groups.set(key, [...(groups.get(key) ?? []), row]);
  }
  const slots = [...groups].map(([key, members]) => {
    const sorted = [...members].sort(byLatest);
    return {
      key,
      lastSeenAt: sorted[0]!.last_seen_at,
      isSelf: selfDeviceId !== null && sorted.some((row) => row.device_id === selfDeviceId),
      rows: sorted,
    };
  });
  return slots.sort((a, b) => Date.parse(b.lastSeenAt) - Date.parse(a.lastSeenAt));
}

export function shortDeviceId(deviceId: string): string {
  return deviceId.slice(0, 6);
}
