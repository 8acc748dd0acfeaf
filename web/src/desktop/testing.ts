import type { Invoke, KeyValueStore } from './host';

export function memoryStore(initial: Record<string, string> = {}): KeyValueStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
    removeItem: (key) => void data.delete(key),
  };
}

export function recordingInvoke(answer: (command: string, args?: Record<string, unknown>) => unknown = () => null) {
  const calls: Array<{ command: string; args?: Record<string, unknown> }> = [];
  const invoke: Invoke = async (command, args) => {
    calls.push({ command, args });
    return answer(command, args);
  };
  return { invoke, calls };
}
