// The card that stands in front of something shown only on request: a dashed box in the tone's
// colour with the glyph in a round badge, a heading, a line of text, one button and an optional
// footnote in small type.
import type { ReactNode } from 'react';
import './revealGate.css';

export interface RevealGateProps {
  tone: 'danger' | 'warning';
  glyph: ReactNode;
  heading: ReactNode;
  body: ReactNode;
  actionLabel: ReactNode;
  footnote?: ReactNode;
  onReveal: () => void;
  compact?: boolean;
}

export function RevealGate({ tone, glyph, heading, body, actionLabel, footnote, onReveal, compact = false }: RevealGateProps) {
  return (
    <section className={`zq-reveal-gate zq-reveal-${tone}${compact ? ' zq-reveal-compact' : ''}`} data-reveal-gate={tone}>
      <span className="zq-reveal-glyph" aria-hidden="true">
        {glyph}
      </span>
      <h2>{heading}</h2>
      <p>{body}</p>
      <button type="button" className={tone === 'danger' ? 'zq-button zq-reveal-danger-button' : 'zq-button zq-button-primary'} data-action="reveal" onClick={onReveal}>
        {actionLabel}
      </button>
      {footnote ? <small>{footnote}</small> : null}
    </section>
  );
}
