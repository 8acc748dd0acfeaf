import { HEARTBEAT_INTERVAL_MS, lastTickAt, syncTick, type TickAnswer } from '../devices/devices';
import { authLog } from '../core/authLog';
import { authEnvironment } from '../authStorage/environment';
import type { SupabaseClient } from '@supabase/supabase-js';
import { isWipeHeld } from '../sync/syncPause';

// While a synced account is open, the device asks the service at every tick whether it may stay
// signed in; a device removed from another one is signed out at its next tick.

export type DeviceWatchInput = {
  client: SupabaseClient;
  accountId: string;
  deviceId: string;
  onRevoked: () => void;
  onPhraseReplaced?: () => void;
  tick?: (client: SupabaseClient, accountId: string, deviceId: string) => Promise<TickAnswer>;
  intervalMs?: number;
};

export function startDeviceWatch(input: DeviceWatchInput): () => void {
  const tick = input.tick ?? ((client, accountId, deviceId) => syncTick(client, accountId, deviceId, {}));
  let stopped = false;
  let running = false;
  const check = async () => {
    // A device held after an inactivity wipe tells the service nothing until its data is gone here.
    if (running || stopped || isWipeHeld()) return;
    // A sync pass that ticked a moment ago already asked the same question.
    const ticked = lastTickAt(input.accountId);
    if (ticked !== null && authEnvironment().now() - ticked < HEARTBEAT_INTERVAL_MS) return;
    running = true;
    try {
      const answer = await tick(input.client, input.accountId, input.deviceId);
      if (stopped) return;
      if (answer.kind === 'revoked') {
        authLog('auth:device-revoked');
        stopped = true;
        input.onRevoked();
      } else if (answer.kind === 'phrase_replaced') {
        input.onPhraseReplaced?.();
      }
    } finally {
      running = false;
    }
  };
  const timer = setInterval(() => void check(), input.intervalMs ?? HEARTBEAT_INTERVAL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
