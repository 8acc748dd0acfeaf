// The canvas's export dialog: format, background and dark colours, then one save.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { saveFailureText } from '../backup/saveFileNative';
import { showToast } from '../notesView/toasts';
import { Modal } from '../ui/Modal';
import { saveCanvas, type CanvasFormat } from './canvasExport';
import { canvasPictureData, mediaPictureRefs } from './canvasPictures';
import { readCanvasDoc } from './canvasDoc';

function pictureRefs(body: string): string[] {
  const doc = readCanvasDoc(body);
  return doc ? mediaPictureRefs(doc) : [];
}

export function CanvasExportPanel({ title, body, isMindMap, onClose }: { title: string; body: string; isMindMap: boolean; onClose(): void }) {
  const { t } = useTranslation('canvas');
  const [format, setFormat] = useState<CanvasFormat>('png');
  const [background, setBackground] = useState(true);
  const [dark, setDark] = useState(false);
  const [busy, setBusy] = useState(false);
  const formats: CanvasFormat[] = isMindMap ? ['png', 'svg', 'json', 'md'] : ['png', 'svg', 'json'];
  const save = async () => {
    setBusy(true);
    try {
      // Only pictures go into pictures; the other formats keep the references.
      const pictures = format === 'png' || format === 'svg' ? await canvasPictureData(pictureRefs(body)) : new Map<string, string>();
      const result = await saveCanvas(title, body, format, { background, dark }, pictures, (key) => t(key));
      if (result.ok) {
        showToast(t('export.saved'));
        onClose();
      } else if (result.reason !== 'cancelled') showToast(saveFailureText(result, t('export.failed')));
    } catch (error) {
      showToast(`${t('export.failed')} ${error instanceof Error ? error.message : String(error)}`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title={t('export.title')} onClose={onClose} className="zq-canvas-export">
      <fieldset>
        {formats.map((value) => (
          <label key={value}>
            <input type="radio" name="canvas-format" value={value} checked={format === value} onChange={() => setFormat(value)} />
            {t(`export.${value}`)} (.{value})
          </label>
        ))}
      </fieldset>
      {(format === 'png' || format === 'svg') && (
        <>
          <label><input type="checkbox" checked={background} onChange={(event) => setBackground(event.target.checked)} />{t('export.background')}</label>
          <label><input type="checkbox" checked={dark} onChange={(event) => setDark(event.target.checked)} />{t('export.dark')}</label>
        </>
      )}
      <button type="button" className="zq-primary" data-canvas-export-save disabled={busy} onClick={() => void save()}>{t('export.save')}</button>
    </Modal>
  );
}
