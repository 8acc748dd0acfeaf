// The outermost boundary. Its screen needs no translation, no style sheet and no network, so it
// still works when the failure came from any of those.
import { Component, useRef, useState, type ErrorInfo, type ReactNode } from 'react';
import { appVersion } from '../core/version';
import { deployment } from './config';

export function bootErrorDetails(error: unknown, userAgent: string): string {
  const failure = error instanceof Error ? error : new Error(String(error));
  return [
    `Tessellarium ${appVersion}`,
    userAgent,
    `${failure.name}: ${failure.message}`,
    failure.stack || '(no stack)',
  ].join('\n');
}

const LIGHT = { background: '#F5F5F5', card: '#FFFFFF', line: '#D9D9D9', text: '#1F1F1F', dim: '#6B6B6B', link: '#1D4ED8' };
const DARK = { background: '#171514', card: '#23211E', line: '#302D29', text: '#D9D4CC', dim: '#958E84', link: '#4A90D9' };

function prefersLight(): boolean {
  try {
    return window.matchMedia('(prefers-color-scheme: light)').matches;
  } catch {
    return false;
  }
}

export function BootErrorScreen({ error }: { error: unknown }) {
  const colors = prefersLight() ? LIGHT : DARK;
  const details = bootErrorDetails(error, navigator.userAgent);
  const block = useRef<HTMLPreElement>(null);
  const [copyLabel, setCopyLabel] = useState('Copy details');

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(details);
      setCopyLabel('Copied');
    } catch {
      const selection = window.getSelection();
      if (block.current && selection) {
        const range = document.createRange();
        range.selectNodeContents(block.current);
        selection.removeAllRanges();
        selection.addRange(range);
      }
      setCopyLabel('Selected, now copy it');
    }
  };

  const button = {
    font: 'inherit',
    padding: '8px 14px',
    borderRadius: 8,
    border: `1px solid ${colors.line}`,
    background: colors.card,
    color: colors.text,
    cursor: 'pointer',
  } as const;

  return (
    <div
      role="alert"
      data-boot-error=""
      style={{
        position: 'fixed',
        inset: 0,
        overflow: 'auto',
        background: colors.background,
        color: colors.text,
        font: '15px/1.5 system-ui, sans-serif',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        padding: 24,
        zIndex: 2147483647,
      }}
    >
      <div
        style={{
          maxWidth: 640,
          width: '100%',
          background: colors.card,
          border: `1px solid ${colors.line}`,
          borderRadius: 14,
          padding: 24,
        }}
      >
        <h1 style={{ fontSize: 20, margin: '0 0 8px' }}>Tessellarium could not start</h1>
        <p style={{ margin: '0 0 16px', color: colors.dim }}>
          Something failed while the screen was being drawn. Your notes are untouched. Copy the details below into a
          bug report and we will fix it.
        </p>
        <pre
          ref={block}
          style={{
            whiteSpace: 'pre-wrap',
            wordBreak: 'break-word',
            fontSize: 12,
            background: colors.background,
            border: `1px solid ${colors.line}`,
            borderRadius: 8,
            padding: 12,
            maxHeight: 240,
            overflow: 'auto',
          }}
        >
          {details}
        </pre>
        <div style={{ display: 'flex', gap: 8, margin: '16px 0' }}>
          <button type="button" style={button} onClick={copy}>
            {copyLabel}
          </button>
          <button type="button" style={button} onClick={() => window.location.reload()}>
            Reload
          </button>
        </div>
        <p style={{ margin: 0, color: colors.dim }}>
          Report it at{' '}
          <a href={deployment.issueTrackerUrl} target="_blank" rel="noopener noreferrer" style={{ color: colors.link }}>
            {deployment.issueTrackerUrl}
          </a>
        </p>
      </div>
    </div>
  );
}

export class BootErrorBoundary extends Component<{ children: ReactNode }, { error: unknown }> {
  state: { error: unknown } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error ?? new Error('unknown error') };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error('[boot] render failed', error, info.componentStack);
  }

  render() {
    return this.state.error !== null ? <BootErrorScreen error={this.state.error} /> : this.props.children;
  }
}
