import { describe, expect, it, vi } from 'vitest';
import { listHooks } from '../notesView/listHooks';
import { item } from '../notesView/testItems';
import { installExports } from './exportHooks';

const runSelectionDocx = vi.fn();
const exportSelection = vi.fn(async () => {});
const showToast = vi.fn();
vi.mock('./docx/wordExportApp', () => ({ runSelectionDocx: (...args: unknown[]) => runSelectionDocx(...args) }));
vi.mock('./appExports', () => ({ exportSelection: (...args: unknown[]) => exportSelection(...(args as [])) }));
vi.mock('../notesView/toasts', () => ({ showToast: (...args: unknown[]) => showToast(...args) }));

describe('the list\'s bulk exports', () => {
  it('sends Markdown and HTML to the archive writers and "docx" to the Word archive, telling its closing sentence', async () => {
    installExports();
    const exporter = listHooks().exportItems!;
    const items = [item({ title: 'A' })];

    await exporter(items, 'markdown');
    await exporter(items, 'html');
    expect(exportSelection.mock.calls).toEqual([[items, 'markdown'], [items, 'html']]);
    expect(runSelectionDocx).not.toHaveBeenCalled();

    runSelectionDocx.mockResolvedValueOnce({ saved: true, text: '' });
    await exporter(items, 'docx');
    expect(runSelectionDocx).toHaveBeenCalledWith(items);
    expect(showToast).not.toHaveBeenCalled();

    runSelectionDocx.mockResolvedValueOnce({ saved: false, text: 'The export could not be saved.' });
    await exporter(items, 'docx');
    expect(showToast).toHaveBeenCalledWith('The export could not be saved.', 4000);
    expect(exportSelection).toHaveBeenCalledTimes(2);
  });
});
