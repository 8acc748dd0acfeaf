// Lazily loaded components that survive a failed chunk: the boundary renders nothing and the
// next render tries a fresh import instead of replaying the cached failure.
import { Component, lazy, type ComponentType, type ErrorInfo, type ReactNode } from 'react';
import { CHUNK_FAILED_EVENT, CHUNK_OFFLINE_EVENT, isChunkLoadError, isOffline, trackedImport } from './chunkFailure';

type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

interface BoundaryProps {
  onChunkError: (error: Error) => void;
  children: ReactNode;
}

class ChunkBoundary extends Component<BoundaryProps, { error: unknown }> {
  state: { error: unknown } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  componentDidCatch(error: Error, _info: ErrorInfo) {
    if (isChunkLoadError(error)) this.props.onChunkError(error);
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    if (isChunkLoadError(error)) return null;
    // Anything but a missing chunk is a real fault: hand it to the next boundary.
    throw error;
  }
}

function createRetrying<P extends object>(loader: Loader<P>, onFailure?: (props: P) => void) {
  const make = () => lazy(() => trackedImport(loader));
  let Current = make();

  // The failed instance keeps rendering nothing; the fresh loader serves the next mount, so a
  // chunk that stays unreachable never turns into a render loop.
  function Retrying(props: P) {
    const Lazy = Current;
    return (
      <ChunkBoundary
        onChunkError={() => {
          Current = make();
          onFailure?.(props);
        }}
      >
        <Lazy {...props} />
      </ChunkBoundary>
    );
  }
  return Retrying;
}

export function announceChunkFailure(): void {
  window.dispatchEvent(new Event(isOffline() ? CHUNK_OFFLINE_EVENT : CHUNK_FAILED_EVENT));
}

/** A modal that cannot load closes instead of leaving a blank overlay. */
export function lazyModal<P extends { onClose: () => void }>(loader: Loader<P>) {
  return createRetrying<P>(loader, (props) => {
    announceChunkFailure();
    props.onClose();
  });
}

export function lazyInline<P extends object>(loader: Loader<P>) {
  return createRetrying<P>(loader);
}
