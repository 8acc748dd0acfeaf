// An earlier version of a vault item as labelled fields: secrets and the notes stay masked until
// revealed, and each value can be copied (secrets through the secret copy). A version can be
// restored; the current state is kept as a version first, so the restore can be undone from here.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { KeptVersion } from '../editor/versionHistory';
import { useItemHistory } from '../notesView/itemHistory';
import { HistoryFrame } from '../notesView/HistoryFrame';
import { useCaptureShield } from '../ui/captureShield';
import { useCopy } from '../ui/copySecret';
import { readBody, readExtras, readItemFiles, type VaultType } from './bodies';
import { FORM_ADAPTERS } from './formAdapters';

const MASK = '••••••••';

interface PreviewField {
  key: string;
  label: string;
  value: string;
  secret: boolean;
}

function previewFields(body: string, type: VaultType, label: (key: string) => string): PreviewField[] {
  const adapter = FORM_ADAPTERS[type];
  const values = adapter.read(body);
  const fields: PreviewField[] = adapter.fields.flatMap((spec): PreviewField[] => {
    const value = values[spec.key];
    const text = typeof value === 'boolean' ? (value ? '✓' : '') : (value ?? '');
    if (text === '') return [];
    const secret = spec.kind === 'secret' || spec.kind === 'secretMultiline' || spec.kind === 'totp' || spec.key === 'notes';
    return [{ key: spec.key, label: label(spec.key), value: text, secret }];
  });
  const json = readBody(body);
  for (const field of readExtras(type, json).fields) fields.push({ key: `custom:${field.id}`, label: field.label, value: field.value, secret: false });
  for (const [index, url] of readExtras(type, json).extraUrls.entries()) fields.push({ key: `url:${index}`, label: label('url'), value: url, secret: false });
  for (const file of readItemFiles(json)) fields.push({ key: `file:${file.uuid}`, label: label('file'), value: file.name, secret: false });
  return fields;
}

export function VaultVersionPreview({ version, type }: { version: Pick<KeptVersion, 'body'>; type: VaultType }) {
  const { t } = useTranslation('vault');
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(new Set());
  const { copied, copy } = useCopy();
  const fields = previewFields(version.body, type, (key) => t(key === 'file' ? 'files.title' : `field.${key}`));
  useCaptureShield(fields.some((field) => field.secret && revealed.has(field.key)));
  if (fields.length === 0) return <p className="zq-version-empty">{t('history.emptyVersion')}</p>;
  return (
    <dl className="zq-vault-version">
      {fields.map((field) => {
        const shown = !field.secret || revealed.has(field.key);
        return (
          <div key={field.key} data-version-field={field.key}>
            <dt>{field.label}</dt>
            <dd>
              <span className="zq-vault-version-value">{shown ? field.value : MASK}</span>
              {field.secret && (
                <button type="button" onClick={() => setRevealed((current) => {
                  const next = new Set(current);
                  if (!next.delete(field.key)) next.add(field.key);
                  return next;
                })}>{shown ? t('form.hide') : t('form.show')}</button>
              )}
              <button type="button" onClick={() => void copy(field.value, field.key, { secret: field.secret })}>{copied === field.key ? t('form.copied') : t('form.copy')}</button>
            </dd>
          </div>
        );
      })}
    </dl>
  );
}

export interface VaultHistoryProps {
  itemId: string;
  type: VaultType;
  readOnly: boolean;
  /** Writes what the form still holds, so the restore reads the stored item as the user left it. */
  flush(): Promise<void>;
  scheduleSync?: () => void;
  /** The stored item now holds the restored version: the form reads it again. */
  onRestored(): Promise<void> | void;
  onClose(): void;
}

/** The kept versions of a vault item, newest first, each opened into its fields and restorable. */
export function VaultHistory({ itemId, type, readOnly, flush, scheduleSync, onRestored, onClose }: VaultHistoryProps) {
  const { t } = useTranslation('vault');
  const { t: tEditor } = useTranslation('editor');
  const { versions, message, busy, restore, when } = useItemHistory(itemId, { flush, onRestored, ...(scheduleSync ? { scheduleSync } : {}) });
  return (
    <HistoryFrame className="zq-vault-history" texts={{ title: t('history.title'), close: t('history.close'), empty: t('history.empty') }} versions={versions} message={message} onClose={onClose}>
      {(versions ?? []).map((version) => (
        <details key={version.id} data-version-id={version.id}>
          <summary><time dateTime={version.at}>{when(version.at)}</time> {version.title}</summary>
          <VaultVersionPreview version={version} type={type} />
          {!readOnly && <button type="button" className="zq-vault-restore" disabled={busy} onClick={() => void restore(version)}>{tEditor('history.restore')}</button>}
        </details>
      ))}
    </HistoryFrame>
  );
}
