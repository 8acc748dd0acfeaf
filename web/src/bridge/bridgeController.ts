// Starts and stops the native bridge so that it runs exactly while local access is on for the
// signed-in account, and feeds its queued requests to a fresh `BridgeHost` per start.
import type { Invoke, Listen } from '../desktop/host';
import { BridgeHost, type BridgeCallbacks, type BridgeRequest } from './bridgeHost';
import { normalizeBridgeSettings } from './bridgePolicy';
import { readBridgeSettings } from './bridgeStore';

export type BridgeStatus = 'off' | 'on' | 'stopped' | 'error';

/** The native commands and events; without the native shell start answers "unavailable". */
export type BridgeNative = {
  start(): Promise<{ ok: true } | { ok: false; error: string }>;
  stop(): Promise<void>;
  take(): Promise<BridgeRequest[]>;
  reply(id: string, json: string): Promise<void>;
  onPending(handler: () => void): Promise<() => void>;
  onStopped(handler: () => void): Promise<() => void>;
  /** Close handlers run first on every stop. */
  addCloseHandler(handler: () => void): () => void;
};

export function nativeBridge(invoke: Invoke | null, listen: Listen | null): BridgeNative {
  const closeHandlers = new Set<() => void>();
  return {
    async start() {
      if (!invoke) return { ok: false, error: 'unavailable' };
      try {
        await invoke('bridge_start');
        return { ok: true };
      } catch (error) {
        const word = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
        return { ok: false, error: word || 'failed' };
      }
    },
    async stop() {
      for (const handler of [...closeHandlers]) handler();
      if (!invoke) return;
      try {
        await invoke('bridge_stop');
      } catch {
        // a bridge that is not running is stopped
      }
    },
    async take() {
      if (!invoke) return [];
      const taken = await invoke('bridge_take');
      return Array.isArray(taken) ? (taken as BridgeRequest[]) : [];
    },
    async reply(id, json) {
      if (invoke) await invoke('bridge_reply', { id, json });
    },
    onPending: (handler) => (listen ? listen('zq-bridge-pending', handler) : Promise.resolve(() => {})),
    onStopped: (handler) => (listen ? listen('zq-bridge-stopped', handler) : Promise.resolve(() => {})),
    addCloseHandler(handler) {
      closeHandlers.add(handler);
      return () => closeHandlers.delete(handler);
    },
  };
}

export type BridgeController = {
  readonly status: BridgeStatus;
  readonly lastError: string | null;
  syncListener(options?: { manual?: boolean }): Promise<void>;
  /** Stops the bridge at once (the settings section's switch off). */
  stop(): Promise<void>;
  dispose(): void;
};

export function mountBridgeHost(
  cb: BridgeCallbacks,
  onStatus: (status: BridgeStatus, error: string | null) => void,
  native: BridgeNative,
): BridgeController {
  let status: BridgeStatus = 'off';
  let lastError: string | null = null;
  let host: BridgeHost | null = null;
  let disposed = false;
  let running: Promise<void> | null = null;
  let rerun: { manual: boolean } | null = null;
  const unsubscribe: (() => void)[] = [];
  let subscribed = false;
  let draining: Promise<void> | null = null;
  let drainAgain = false;

  const report = (next: BridgeStatus, error: string | null = null) => {
    status = next;
    lastError = error;
    onStatus(next, error);
  };
  const unregister = native.addCloseHandler(() => {
    host?.close();
  });

  const drainOnce = async () => {
    const current = host;
    if (!current || current.closed) return;
    const requests = await native.take();
    if (requests.length > 0) await current.enqueueBatch(requests, (id, json) => native.reply(id, json), () => stopBridge('off'));
  };
  const drain = () => {
    if (draining) {
      drainAgain = true;
      return;
    }
    draining = (async () => {
      do {
        drainAgain = false;
        try {
          await drainOnce();
        } catch {
          // a failed take is retried by the next pending event
        }
      } while (drainAgain && !disposed);
      draining = null;
    })();
  };

  async function stopBridge(next: BridgeStatus): Promise<void> {
    await native.stop();
    host = null;
    if (!disposed) report(next);
  }

  async function subscribe(): Promise<void> {
    if (subscribed) return;
    subscribed = true;
    unsubscribe.push(await native.onPending(drain));
    unsubscribe.push(
      await native.onStopped(() => {
        host?.close();
        host = null;
        report('stopped');
        cb.onStopped?.();
      }),
    );
    if (disposed) for (const off of unsubscribe.splice(0)) off();
  }

  async function syncOnce(manual: boolean): Promise<void> {
    const stored = await readBridgeSettings(cb.account);
    const settings = normalizeBridgeSettings(stored, cb.readAppSettings().folders);
    if (disposed) return;
    if (!settings.on) {
      if (status !== 'off' || host) await stopBridge('off');
      return;
    }
    if (status === 'stopped' && !manual) return;
    if (status === 'on' && host && !host.closed) return;
    await subscribe();
    const next = new BridgeHost(cb);
    host = next;
    const started = await native.start();
    if (disposed) {
      next.close();
      await native.stop();
      return;
    }
    if (!started.ok) {
      next.close();
      if (host === next) host = null;
      report('error', started.error);
      return;
    }
    report('on');
    drain();
  }

  function syncListener(options: { manual?: boolean } = {}): Promise<void> {
    const manual = options.manual === true;
    if (running) {
      rerun = { manual: manual || (rerun?.manual ?? false) };
      return running;
    }
    running = (async () => {
      let pass: { manual: boolean } | null = { manual };
      while (pass && !disposed) {
        rerun = null;
        try {
          await syncOnce(pass.manual);
        } catch (error) {
          report('error', error instanceof Error ? error.message : 'failed');
        }
        pass = rerun;
      }
      running = null;
    })();
    return running;
  }

  return {
    get status() {
      return status;
    },
    get lastError() {
      return lastError;
    },
    syncListener,
    stop: () => stopBridge('off'),
    dispose() {
      disposed = true;
      host?.close();
      host = null;
      for (const off of unsubscribe.splice(0)) off();
      unregister();
      void native.stop();
    },
  };
}
