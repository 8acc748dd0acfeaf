// The notes view's short notices: a text that goes away after its time, or stays while an upload
// runs with its progress and a way to stop it.

export type Toast = {
  id: number;
  text: string;
  /** 0 to 1 while an upload runs. */
  progress?: number;
  cancel?: () => void;
  /** A failure the user should not miss. */
  tone?: 'danger';
};

type Listener = () => void;

let shown: readonly Toast[] = [];
let nextId = 1;
const listeners = new Set<Listener>();
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function publish(next: readonly Toast[]): void {
  shown = next;
  for (const listener of [...listeners]) listener();
}

/** Shows a notice; with `ms` it goes away by itself. Answers its id. */
export function showToast(text: string, ms?: number, extra: Omit<Toast, 'id' | 'text'> = {}): number {
  const id = nextId++;
  publish([...shown, { id, text, ...extra }]);
  if (ms !== undefined) timers.set(id, setTimeout(() => dismissToast(id), ms));
  return id;
}

export function updateToast(id: number, patch: Partial<Omit<Toast, 'id'>>): void {
  if (!shown.some((toast) => toast.id === id)) return;
  publish(shown.map((toast) => (toast.id === id ? { ...toast, ...patch } : toast)));
}

export function dismissToast(id: number): void {
  clearTimeout(timers.get(id));
  timers.delete(id);
  if (shown.some((toast) => toast.id === id)) publish(shown.filter((toast) => toast.id !== id));
}

export function subscribeToasts(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export const toastsSnapshot = (): readonly Toast[] => shown;
