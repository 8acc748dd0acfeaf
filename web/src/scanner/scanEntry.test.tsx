import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { mountEditor, unmountEditors } from '../editor/editorHarness';
import { insertScan } from './scanEntry';

afterEach(() => unmountEditors());

async function until(check: () => boolean, what: string): Promise<void> {
  for (let tries = 0; tries < 200; tries += 1) {
    if (check()) return;
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe('a finished scan in the note', () => {
  withSealedTestDatabase();

  it('lands where the cursor was when the scan began, even after the cursor moved', async () => {
    const view = await mountEditor('first\n\nsecond');
    // The end of "first": the scan was asked for there, then the cursor went to the end of the note.
    const remembered = 6;
    act(() => void view.editor.commands.focus('end'));
    const pdf = new File([new TextEncoder().encode('%PDF-1.4\n')], 'receipt.pdf', { type: 'application/pdf' });
    await act(() => insertScan(view.editor, remembered, { kind: 'pdf', file: pdf, page: null }));
    await until(() => /zq:file\//.test(view.markdown()), 'the attachment');
    expect(view.markdown()).toMatch(/^first\n\n\[receipt\.pdf\|9 B\|application\/pdf\]\(zq:file\/[0-9a-f-]{36}\)\n\nsecond$/);
  });

  it('clamps a remembered place that the note no longer reaches', async () => {
    const view = await mountEditor('x');
    const pdf = new File([new Uint8Array(3)], 'scan.pdf', { type: 'application/pdf' });
    await act(() => insertScan(view.editor, 500, { kind: 'pdf', file: pdf, page: null }));
    await until(() => /zq:file\//.test(view.markdown()), 'the attachment');
    expect(view.markdown()).toMatch(/^x\n\n\[scan\.pdf\|3 B\|application\/pdf\]/);
  });
});
