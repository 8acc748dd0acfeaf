import { describe, expect, it, vi } from 'vitest';
import { installListHooks, listHooks } from '../../notesView/listHooks';
import { item } from '../../notesView/testItems';
import { ExportEnded, installWordListExport } from './listWordExport';

const runSelectionDocx = vi.fn();
vi.mock('./wordExportApp', () => ({ runSelectionDocx: (...args: unknown[]) => runSelectionDocx(...args) }));

describe('the list\'s Word export', () => {
  it('runs the Word archive for "docx", hands other kinds to the handler before it, and ends with its sentence', async () => {
    const other = vi.fn(async () => {});
    installListHooks({ exportItems: other });
    installWordListExport();
    const exporter = listHooks().exportItems!;
    const items = [item({ title: 'A' })];

    await exporter(items, 'markdown');
    expect(other).toHaveBeenCalledWith(items, 'markdown');
    expect(runSelectionDocx).not.toHaveBeenCalled();

    runSelectionDocx.mockResolvedValueOnce({ saved: true, text: '' });
    await expect(exporter(items, 'docx')).resolves.toBeUndefined();
    expect(runSelectionDocx).toHaveBeenCalledWith(items);

    runSelectionDocx.mockResolvedValueOnce({ saved: false, text: 'The export could not be saved.' });
    await expect(exporter(items, 'docx')).rejects.toEqual(new ExportEnded('The export could not be saved.'));
    runSelectionDocx.mockResolvedValueOnce({ saved: false, text: '' });
    await expect(exporter(items, 'docx')).rejects.toBeInstanceOf(ExportEnded);
  });
});
