import { lazy, type ComponentType } from 'react';

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

/**
 * A lazily loaded component whose chunk is fetched ahead of its first render. Once the chunk is in
 * it renders at once: a plain `lazy` would suspend for a turn even then, paint its fallback, and
 * React holds back the content that follows a fallback for a moment more.
 */
export function preloaded<P extends object>(loader: Loader<P>) {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<{ default: ComponentType<P> }> | null = null;
  const load = () =>
    (pending ??= loader().then(
      (module) => {
        loaded = module.default;
        return module;
      },
      (error: unknown) => {
        // A later load tries the chunk again instead of replaying the failure.
        pending = null;
        throw error;
      },
    ));
  const Lazy = lazy(load);
  function Preloaded(props: P) {
    const Loaded = loaded;
    return Loaded === null ? <Lazy {...props} /> : <Loaded {...props} />;
  }
  return { Component: Preloaded, load };
}
