import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import type { TaskOptions } from './tasks';

let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
});

function open(markdown: string, task: Partial<TaskOptions> = {}): Editor {
  editor = createNoteEditor({ markdown, task: { now: () => new Date(2024, 4, 8, 9, 30), ...task } });
  return editor;
}

function tick(target: Editor, index: number, checked = true): void {
  const positions: number[] = [];
  target.state.doc.descendants((node, pos) => {
    if (node.type.name === 'taskItem') positions.push(pos);
  });
  const pos = positions[index]!;
  target.commands.command(({ tr }) => {
    tr.setNodeMarkup(pos, undefined, { ...tr.doc.nodeAt(pos)!.attrs, checked });
    return true;
  });
}

describe('ticking a task', () => {
  it('splits a repeating task into its next occurrence and a ticked copy without reminder', () => {
    const target = open('- [ ] water plants :remind[2024-05-06 weekly]\n- [ ] other');
    tick(target, 0);
    expect(editorMarkdown(target)).toBe('- [ ] water plants :remind[2024-05-13 weekly]\n- [x] water plants\n- [ ] other');
  });

  it('stamps the done time when asked, and removes the stamp when unticked', () => {
    const target = open('- [ ] call :p[2]', { stampDone: true });
    tick(target, 0);
    expect(editorMarkdown(target)).toBe('- [x] call :p[2] :done[2024-05-08 09:30]');
    tick(target, 0, false);
    expect(editorMarkdown(target)).toBe('- [ ] call :p[2]');
  });

  it('sinks a ticked task to the end of its list', () => {
    const target = open('- [ ] a\n- [ ] b\n- [ ] c', { sinkTicked: true });
    tick(target, 0);
    expect(editorMarkdown(target)).toBe('- [ ] b\n- [ ] c\n- [x] a');
  });

  it('leaves a plain tick alone without options', () => {
    const target = open('- [ ] a :remind[2024-05-06]');
    tick(target, 0);
    expect(editorMarkdown(target)).toBe('- [x] a :remind[2024-05-06]');
  });
});
