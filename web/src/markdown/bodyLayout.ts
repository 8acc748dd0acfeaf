import { scanFenceLine, type OpenFence } from '../syntax/fence';

// Layout helpers around the renderer: extra blank lines that should stay visible, and the compact line mode
// in which consecutive paragraphs read as one block.

const LIST_ITEM = /^[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]/;
const INDENTED = /^(?: {1,}|\t)\S/;

export function keepBlankLines(text: string): string {
  const lines = text.split('\n');
  const out: string[] = [];
  let fence: OpenFence | null = null;
  let blanks = 0;
  let previous: string | null = null;
  for (const line of lines) {
    const scan = scanFenceLine(fence, line);
    const inCode = fence !== null;
    fence = scan.fence;
    if (!inCode && line.trim() === '') {
      blanks += 1;
      continue;
    }
    if (blanks > 0) {
      const keep = blanks === 1 || INDENTED.test(line)
        || (LIST_ITEM.test(line) && previous !== null && (LIST_ITEM.test(previous) || INDENTED.test(previous)));
      if (keep || previous === null) for (let count = 0; count < blanks; count += 1) out.push('');
      else out.push('', ...Array.from({ length: blanks - 1 }, () => '&nbsp;').flatMap((entry) => [entry, '']));
      blanks = 0;
    }
    out.push(line);
    previous = line;
  }
  for (let count = 0; count < blanks; count += 1) out.push('');
  return out.join('\n');
}

const SLICE_ATTRIBUTE = 'data-slice';

function attributeKey(element: Element): string {
  return Array.from(element.attributes)
    .filter((attribute) => attribute.name !== SLICE_ATTRIBUTE)
    .map((attribute) => `${attribute.name}=${attribute.value}`)
    .sort()
    .join('\u0000');
}

function joinParagraphs(container: Element): void {
  for (const child of Array.from(container.children)) {
    const tag = child.tagName.toLowerCase();
    if (tag !== 'li' && tag !== 'td' && tag !== 'th' && tag !== 'p') joinParagraphs(child);
  }
  let run: Element | null = null;
  for (const child of Array.from(container.childNodes)) {
    if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') continue;
    const element = child.nodeType === 1 ? (child as Element) : null;
    if (element && element.tagName.toLowerCase() === 'p') {
      if (run && attributeKey(run) === attributeKey(element)) {
        run.append(run.ownerDocument.createElement('br'), ...Array.from(element.childNodes));
        element.remove();
        continue;
      }
      run = element;
    } else run = null;
  }
}

export function renderNoteBody(html: string, lineMode: string): string {
  if (lineMode === 'normal') return html;
  const template = document.createElement('template');
  template.innerHTML = html;
  // Built in the template's own inert document: moved into this page, a picture would start loading.
  const root = template.content.ownerDocument.createElement('div');
  root.append(template.content);
  joinParagraphs(root);
  return root.innerHTML;
}
