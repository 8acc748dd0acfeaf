// The doodle item's export: picture, vector or JSON, with or without the background, in light or dark colours.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { saveFailureText } from '../backup/saveFileNative';
import { Modal, ModalFooter } from '../ui/Modal';
import { saveDoodle, type DoodleFormat } from './doodleExport';

export function DoodleExportDialog({ title, body, onClose }: { title: string; body: string; onClose(): void }) {
  const { t } = useTranslation('editor');
  const [format, setFormat] = useState<DoodleFormat>('png');
  const [background, setBackground] = useState(true);
  const [dark, setDark] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      const result = await saveDoodle(title, body, format, { background, dark });
      if (result.ok) onClose();
      else if (result.reason !== 'cancelled') setError(saveFailureText(result, t('doodle.export.failed')));
    } catch (caught) {
      setError(caught instanceof Error && caught.message === 'Invalid doodle document' ? t('doodle.export.invalid') : t('doodle.export.failed'));
    } finally {
      setBusy(false);
    }
  };
  const formats: [DoodleFormat, string][] = [['png', t('doodle.export.picture')], ['svg', t('doodle.export.vector')], ['json', t('doodle.export.json')]];
  return (
    <Modal title={t('doodle.export.title')} onClose={onClose} className="zq-doodle-export">
      <div role="radiogroup" aria-label={t('doodle.export.title')} className="zq-doodle-export-formats">
        {formats.map(([value, label]) => (
          <label key={value}>
            <input type="radio" name="doodle-format" value={value} checked={format === value} onChange={() => setFormat(value)} /> {label} <span className="zq-doodle-ext">.{value}</span>
          </label>
        ))}
      </div>
      {format !== 'json' && (
        <div className="zq-doodle-export-options">
          <label><input type="checkbox" checked={background} onChange={(event) => setBackground(event.target.checked)} /> {t('doodle.export.background')}</label>
          <label><input type="checkbox" checked={dark} onChange={(event) => setDark(event.target.checked)} /> {t('doodle.export.dark')}</label>
        </div>
      )}
      {error && <p className="zq-doodle-export-error" role="alert">{error}</p>}
      <ModalFooter>
        <button type="button" onClick={onClose}>{t('doodle.export.cancel')}</button>
        <button type="button" className="zq-primary" disabled={busy} onClick={() => void run()}>{t('doodle.export.save')}</button>
      </ModalFooter>
    </Modal>
  );
}
