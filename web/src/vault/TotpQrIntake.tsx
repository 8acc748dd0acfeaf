// A picture of a site's 2FA QR code, taken in: the key is read from it and the attach dialog
// writes it to a login, keeping a replaced key among the login's replaced copies.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { keepReplacedCopies } from '../merge/replacedCopies';
import type { NoteRecord } from '../notes/noteRecord';
import { createNote, getNote, listNotes, updateNoteWith } from '../notes/notesRepo';
import { Modal } from '../ui/Modal';
import { parseLoginBody, serializeLoginBody } from './bodies';
import { TotpAttachModal } from './TotpAttachModal';
import type { TotpScan } from './totp';
import { decodeTotpQrFile, totpScanOfText } from './totpQrFile';
import { useVaultTexts } from './VaultForm';

/** Writes the scanned key to a login; the login's previous different key is kept as a replaced copy first. */
export async function attachTotpToLogin(id: string, scanned: TotpScan): Promise<void> {
  const current = await getNote(id);
  if (!current || current.deleted === 1) throw new Error('');
  const withKey = (body: string) => serializeLoginBody({ ...parseLoginBody(body), totp: scanned.uri }, body);
  const previous = parseLoginBody(current.body).totp.trim();
  if (previous !== '' && previous !== scanned.uri) await keepReplacedCopies([{ old: current, next: { title: current.title, body: withKey(current.body) } }]);
  await updateNoteWith(id, (stored) => {
    const body = withKey(stored.body);
    return body === stored.body ? null : { body };
  });
}

/** Makes a login holding the scanned key, with the scanned account as its username; answers it. */
export function createTotpLogin(title: string, scanned: TotpScan): Promise<NoteRecord> {
  return createNote(title, serializeLoginBody({ url: '', username: scanned.account, password: '', totp: scanned.uri, notes: '' }, ''), [], false, 'login');
}

export interface TotpQrIntakeProps {
  /** A picture of the QR code, or the setup link itself (one the system handed to the program). */
  picture: Blob | string;
  isNoteLocked(item: NoteRecord): boolean;
  /** A login got the key (or was made for it). */
  onSaved(id: string): void;
  onClose(): void;
}

type Stage = { kind: 'reading' } | { kind: 'failed'; errorKey: string } | { kind: 'attach'; scanned: TotpScan; notes: NoteRecord[] };

export function TotpQrIntake({ picture, isNoteLocked, onSaved, onClose }: TotpQrIntakeProps) {
  const ready = useVaultTexts();
  const { t } = useTranslation('vault');
  const [stage, setStage] = useState<Stage>({ kind: 'reading' });
  useEffect(() => {
    let current = true;
    void (async () => {
      const read = typeof picture === 'string' ? totpScanOfText(picture) : await decodeTotpQrFile(picture);
      if (!read.ok) return current && setStage({ kind: 'failed', errorKey: read.errorKey });
      const notes = await listNotes();
      if (current) setStage({ kind: 'attach', scanned: read.value, notes });
    })();
    return () => {
      current = false;
    };
  }, [picture]);

  if (!ready || stage.kind === 'reading') return null;
  if (stage.kind === 'failed') {
    return (
      <Modal title={t('totpAttach.title')} onClose={onClose} className="zq-totp-attach">
        <p role="alert" data-testid="totp-qr-error">{t(stage.errorKey)}</p>
        <button type="button" className="zq-primary" onClick={onClose}>{t('totpAttach.close')}</button>
      </Modal>
    );
  }
  const { scanned } = stage;
  return (
    <TotpAttachModal
      scanned={scanned}
      notes={stage.notes}
      isNoteLocked={isNoteLocked}
      onAttachExisting={async (item) => {
        await attachTotpToLogin(item.id, scanned);
        onSaved(item.id);
      }}
      onCreateNew={async (title) => onSaved((await createTotpLogin(title, scanned)).id)}
      onClose={onClose}
    />
  );
}
