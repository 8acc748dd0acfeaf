// The frame every history panel shares: its heading and close button, the empty line once the
// listing found nothing, the panel's own list, and the outcome of the last restore.
import type { HTMLAttributes, ReactNode } from 'react';

export interface HistoryFrameProps extends Omit<HTMLAttributes<HTMLElement>, 'title'> {
  /** The panel's words in its own namespace. */
  texts: { title: string; close: string; empty: string };
  /** The kept versions; null while they are being listed. */
  versions: readonly unknown[] | null;
  message: string;
  onClose(): void;
  children: ReactNode;
}

export function HistoryFrame({ texts, versions, message, onClose, children, ...section }: HistoryFrameProps) {
  return (
    <section {...section} aria-label={texts.title}>
      <header>
        <h3>{texts.title}</h3>
        <button type="button" onClick={onClose}>
          {texts.close}
        </button>
      </header>
      {versions !== null && versions.length === 0 && <p>{texts.empty}</p>}
      {children}
      {message && <p role="status">{message}</p>}
    </section>
  );
}
