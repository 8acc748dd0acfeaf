import { common, createLowlight } from 'lowlight';
import { escapeHtml } from './inline';

// Code highlighting for rendered notes, loaded only when a body holds a fenced block with a language.

const lowlight = createLowlight(common);

type HastNode = { type: string; value?: string; tagName?: string; properties?: { className?: unknown }; children?: HastNode[] };

function toHtml(node: HastNode): string {
  if (node.type === 'text') return escapeHtml(node.value ?? '');
  const inner = (node.children ?? []).map(toHtml).join('');
  if (node.type !== 'element') return inner;
  const classes = Array.isArray(node.properties?.className) ? (node.properties.className as unknown[]).filter((name): name is string => typeof name === 'string') : [];
  // Only class names of the highlighter's own form reach the output.
  const safe = classes.filter((name) => /^hljs-[a-z0-9_-]+$/i.test(name) || /^[a-z_]+$/.test(name));
  return `<span${safe.length > 0 ? ` class="${safe.join(' ')}"` : ''}>${inner}</span>`;
}

export function codeLanguageLabel(language: string): string | null {
  const name = language.trim().toLowerCase();
  return name !== '' && lowlight.registered(name) ? name : null;
}

/** The highlighted HTML of the code, or null when the language is unknown. */
export function highlightCode(code: string, language: string): string | null {
  const name = codeLanguageLabel(language);
  if (!name) return null;
  return toHtml(lowlight.highlight(name, code) as HastNode);
}
