import { type Invoke, type KeyValueStore, readStored, Subscribers, writeStored } from './host';

export const BLOCK_CAPTURE_KEY = 'tessellarium.blockCapture';

// The capture-block choice plus the views that show a secret; the host hears only changes of the
// combined value, in the order they were decided.
export function createCaptureBlock(deps: { invoke: Invoke | null; store: KeyValueStore }) {
  const subscribers = new Subscribers();
  let choice: boolean | null = null;
  let shields = 0;
  let lastSent: boolean | null = null;
  let chain: Promise<void> = Promise.resolve();

  const stored = (): boolean => {
    choice ??= readStored(deps.store, BLOCK_CAPTURE_KEY) === '1';
    return choice;
  };

  const apply = (): Promise<void> => {
    const block = stored() || shields > 0;
    if (block === lastSent) return chain;
    lastSent = block;
    const invoke = deps.invoke;
    chain = chain.then(async () => {
      if (!invoke) return;
      await invoke('set_capture_block', { enabled: block }).catch(() => undefined);
    });
    return chain;
  };

  return {
    get: stored,
    subscribe: (listener: () => void) => subscribers.subscribe(listener),
    set(on: boolean): Promise<void> {
      choice = on;
      writeStored(deps.store, BLOCK_CAPTURE_KEY, on ? '1' : '0');
      subscribers.notify();
      return apply();
    },
    // A view showing a secret; the returned function ends its shield.
    shield(): () => Promise<void> {
      shields += 1;
      void apply();
      let ended = false;
      return () => {
        if (!ended) {
          ended = true;
          shields = Math.max(0, shields - 1);
        }
        return apply();
      };
    },
    apply,
    // The platforms where the block can work; elsewhere the setting is hidden.
    available: (platform: string) => platform === 'windows',
  };
}
