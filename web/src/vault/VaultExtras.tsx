// The parts of a vault form beyond its fixed fields: custom fields, the expiry date with its alerts,
// an identity's name and address as they would be written on an envelope, and a contact's phone
// links and dates.
import { Fragment, useEffect, useRef, useState } from 'react';
import { editorMedia } from '../editor/mediaStore';
import { useTranslation } from 'react-i18next';
import { updateNoteWith } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { useCopy } from '../ui/copySecret';
import { makeField, moveField, parseIdentityBody, parsePersonaBody, type CustomField, type CustomFieldType, type Extras, type ItemFile, type VaultType } from './bodies';
import { EXTRAS_VALUE, FILES_VALUE, SECTIONS_VALUE, type FormValues } from './formAdapters';
import { contactPhoneLink, formatContactDate, newContactSection, parseContactBody, parseContactDate, SECTION_FIELD_TYPES, type ContactSection } from './contactBody';
import { openUrl } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { useCaptureShield } from '../ui/captureShield';
import type { VaultFilesEditor } from './vaultFilesEditor';
import { EXPIRY_ALERT_CHOICES, identityAddressLines, identityShortName, personaAddressLines, itemExpiryDay, expiryStatus, readExpiryAlerts, withExpiry, type ExpiryAlert } from './vaultItems';

const FIELD_TYPES: readonly CustomFieldType[] = ['text', 'number', 'yesno', 'date'];

export function readExtrasValue(values: FormValues): Extras {
  try {
    const parsed = JSON.parse(String(values[EXTRAS_VALUE] ?? '')) as Extras;
    return { fields: Array.isArray(parsed.fields) ? parsed.fields : [], extraUrls: Array.isArray(parsed.extraUrls) ? parsed.extraUrls : [] };
  } catch {
    return { fields: [], extraUrls: [] };
  }
}

interface FieldRowsProps {
  fields: readonly CustomField[];
  types: readonly string[];
  readOnly: boolean;
  onChange(fields: CustomField[]): void;
}

/** Labelled fields the user adds, orders and removes; hidden values are masked until shown. */
function FieldRows({ fields, types, readOnly, onChange }: FieldRowsProps) {
  const { t } = useTranslation('vault');
  const [newType, setNewType] = useState(types[0]!);
  const [shown, setShown] = useState<ReadonlySet<string>>(new Set());
  const { copied, copy } = useCopy();
  const edit = (id: string, change: Partial<CustomField>) => onChange(fields.map((field) => (field.id === id ? { ...field, ...change } : field)));
  useCaptureShield(fields.some((field) => field.type === 'hidden' && field.value !== '' && shown.has(field.id)));
  return (
    <>
      {fields.map((field, index) => {
        const hidden = field.type === 'hidden' && !shown.has(field.id);
        return (
          <div key={field.id} className="zq-vault-custom-row" data-custom-field={field.id}>
            <input aria-label={t('custom.label')} placeholder={t('custom.label')} value={field.label} readOnly={readOnly} onChange={(event) => edit(field.id, { label: event.target.value })} />
            {field.type === 'yesno' ? (
              <select aria-label={t('custom.value')} value={field.value === 'yes' ? 'yes' : 'no'} disabled={readOnly} onChange={(event) => edit(field.id, { value: event.target.value })}>
                <option value="yes">{t('custom.yes')}</option>
                <option value="no">{t('custom.no')}</option>
              </select>
            ) : (
              <input aria-label={t('custom.value')} type={hidden ? 'password' : field.type === 'number' ? 'number' : field.type === 'date' ? 'date' : 'text'} value={field.value} readOnly={readOnly}
                autoComplete="off" onChange={(event) => edit(field.id, { value: event.target.value })} />
            )}
            {field.type === 'hidden' && (
              <button type="button" onClick={() => setShown((current) => {
                const next = new Set(current);
                if (!next.delete(field.id)) next.add(field.id);
                return next;
              })}>{hidden ? t('form.show') : t('form.hide')}</button>
            )}
            {field.value !== '' && (
              <button type="button" onClick={() => void copy(field.value, field.id, { secret: field.type === 'hidden' })}>{copied === field.id ? t('form.copied') : t('form.copy')}</button>
            )}
            {!readOnly && (
              <>
                <button type="button" aria-label={t('custom.up')} disabled={index === 0} onClick={() => onChange(moveField(fields, field.id, fields[index - 1]!.id, 'before'))}>↑</button>
                <button type="button" aria-label={t('custom.down')} disabled={index === fields.length - 1} onClick={() => onChange(moveField(fields, field.id, fields[index + 1]!.id, 'after'))}>↓</button>
                <button type="button" aria-label={t('custom.remove')} onClick={() => onChange(fields.filter((entry) => entry.id !== field.id))}>×</button>
              </>
            )}
          </div>
        );
      })}
      {!readOnly && (
        <div className="zq-vault-custom-add">
          <select aria-label={t('custom.type')} value={newType} onChange={(event) => setNewType(event.target.value)}>
            {types.map((type) => <option key={type} value={type}>{t(`custom.types.${type}`)}</option>)}
          </select>
          <button type="button" onClick={() => onChange([...fields, makeField(newType as CustomFieldType)])}>{t('custom.add')}</button>
        </div>
      )}
    </>
  );
}

export function CustomFields({ values, readOnly, onChange }: { values: FormValues; readOnly: boolean; onChange(extras: string): void }) {
  const { t } = useTranslation('vault');
  const extras = readExtrasValue(values);
  if (readOnly && extras.fields.length === 0) return null;
  return (
    <section className="zq-vault-custom" aria-label={t('custom.title')}>
      <h3>{t('custom.title')}</h3>
      <FieldRows fields={extras.fields} types={FIELD_TYPES} readOnly={readOnly} onChange={(fields) => onChange(JSON.stringify({ ...extras, fields }))} />
    </section>
  );
}

function readSectionsValue(values: FormValues): ContactSection[] {
  try {
    const list: unknown = JSON.parse(String(values[SECTIONS_VALUE] ?? '[]'));
    return Array.isArray(list) ? (list as ContactSection[]) : [];
  } catch {
    return [];
  }
}

/**
 * A contact's own sections, each a title over fields of its own. A section whose last field is
 * removed goes when the contact is written.
 */
export function ContactSections({ values, readOnly, onChange }: { values: FormValues; readOnly: boolean; onChange(sections: string): void }) {
  const { t } = useTranslation('vault');
  const sections = readSectionsValue(values);
  const write = (next: ContactSection[]) => onChange(JSON.stringify(next));
  const edit = (id: string, change: Partial<ContactSection>) => write(sections.map((section) => (section.id === id ? { ...section, ...change } : section)));
  if (readOnly && sections.length === 0) return null;
  return (
    <div className="zq-contact-sections">
      {sections.map((section) => (
        <section key={section.id} className="zq-vault-custom zq-contact-section" data-section={section.id} aria-label={section.title || t('sections.untitled')}>
          <div className="zq-contact-section-head">
            <input className="zq-contact-section-title" aria-label={t('sections.name')} placeholder={t('sections.name')} value={section.title} readOnly={readOnly}
              onChange={(event) => edit(section.id, { title: event.target.value })} />
            {!readOnly && <button type="button" onClick={() => write(sections.filter((entry) => entry.id !== section.id))}>{t('sections.remove')}</button>}
          </div>
          <FieldRows fields={section.fields} types={SECTION_FIELD_TYPES} readOnly={readOnly} onChange={(fields) => edit(section.id, { fields })} />
        </section>
      ))}
      {!readOnly && <button type="button" className="zq-contact-section-add" onClick={() => write([...sections, newContactSection()])}>{t('sections.add')}</button>}
    </div>
  );
}

const localToday = (): string => {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
};
const DEFAULT_ALERT_TIME = '09:00';

/** The expiry of a vault item and the alerts before it; a card's date comes from its expiry month and year. */
export function ExpiryPicker({ item, type, values, readOnly, onChanged }: { item: NoteRecord; type: VaultType; values: FormValues; readOnly: boolean; onChanged(): void }) {
  const { t } = useTranslation('vault');
  const [trackers, setTrackers] = useState(item.trackers);
  const day = itemExpiryDay({ type, body: type === 'card' ? JSON.stringify({ expMonth: values.expMonth, expYear: values.expYear }) : item.body, trackers });
  const alerts = readExpiryAlerts(trackers);
  const save = async (nextDay: string | null, nextAlerts: readonly ExpiryAlert[]) => {
    const patch = await updateNoteWith(item.id, (stored) => ({ trackers: withExpiry(stored.trackers, type === 'card' ? null : nextDay, nextAlerts) }));
    if (patch?.trackers) setTrackers(patch.trackers);
    onChanged();
  };
  const status = day ? expiryStatus(day, localToday()) : null;
  const toggle = (days: number, on: boolean) => {
    const next = on ? [...alerts, { days, at: alerts[0]?.at ?? DEFAULT_ALERT_TIME }].sort((a, b) => a.days - b.days) : alerts.filter((alert) => alert.days !== days);
    void save(day, next);
  };
  return (
    <section className="zq-vault-expiry" aria-label={t('expiry.title')}>
      {type !== 'card' && (
        <label className="zq-vault-field">
          <span>{t('expiry.date')}</span>
          <input type="date" aria-label={t('expiry.date')} value={day ?? ''} readOnly={readOnly} onChange={(event) => void save(event.target.value || null, alerts)} />
        </label>
      )}
      {status && <p className="zq-vault-expiry-status" data-state={status.state}>{t(`expiry.${status.state}`, { count: Math.abs(status.daysDiff), date: day })}</p>}
      {day && (
        <fieldset className="zq-vault-alerts" disabled={readOnly}>
          <legend>{t('expiry.alerts')}</legend>
          {EXPIRY_ALERT_CHOICES.map((days) => (
            <label key={days}>
              <input type="checkbox" data-alert-days={days} checked={alerts.some((alert) => alert.days === days)} onChange={(event) => toggle(days, event.target.checked)} />
              <span>{days === 0 ? t('expiry.onTheDay') : t('expiry.before', { count: days })}</span>
            </label>
          ))}
        </fieldset>
      )}
    </section>
  );
}

/** An identity's or persona's name and postal address, ready to copy as one block. */
export function IdentitySummary({ values, type = 'identity' }: { values: FormValues; type?: 'identity' | 'persona' }) {
  const { t, i18n } = useTranslation('vault');
  const { copied, copy } = useCopy();
  let name: string;
  let lines: string[];
  if (type === 'persona') {
    const persona = parsePersonaBody(JSON.stringify(values));
    const given = [persona.firstName, persona.lastName];
    // Hungarian names put the family name first.
    name = (persona.country.trim().toUpperCase() === 'HU' ? given.reverse() : given).map((part) => part.trim()).filter((part) => part !== '').join(' ');
    lines = personaAddressLines(persona, (code) => regionName(code, i18n.language));
  } else {
    const identity = parseIdentityBody(JSON.stringify(values));
    name = identityShortName(identity);
    lines = identityAddressLines(identity);
  }
  if (name === '' && lines.length === 0) return null;
  const block = [name, ...lines].filter((line) => line !== '').join('\n');
  return (
    <section className="zq-identity-summary" aria-label={t('identity.summary')}>
      <address data-testid="identity-address">
        {[name, ...lines].filter((line) => line !== '').map((line, index) => <span key={index}>{line}<br /></span>)}
      </address>
      <button type="button" onClick={() => void copy(block, 'address')}>{copied === 'address' ? t('form.copied') : t('identity.copyAddress')}</button>
    </section>
  );
}

/** A country's name in the user's language, or its code where the web view cannot name it. */
export function regionName(code: string, language: string): string {
  try {
    return new Intl.DisplayNames([language], { type: 'region' }).of(code) ?? code;
  } catch {
    return code;
  }
}

function readFilesValue(values: FormValues): ItemFile[] {
  try {
    const list: unknown = JSON.parse(String(values[FILES_VALUE] ?? '[]'));
    return Array.isArray(list) ? (list as ItemFile[]) : [];
  } catch {
    return [];
  }
}

/**
 * The files attached to a vault item, as an editor that holds only file nodes: chosen, dropped or
 * pasted files are stored and attached, deleting a node drops only its reference (the stored file
 * stays), and each opens through the save dialog. Read-only items list their files; an item without
 * files shows nothing then.
 */
export function VaultFiles({ values, readOnly, onChange }: { values: FormValues; readOnly: boolean; onChange(files: string): void }) {
  const { t } = useTranslation('vault');
  const files = readFilesValue(values);
  const [error, setError] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const host = useRef<HTMLDivElement>(null);
  // The editor as soon as its module has loaded; files chosen before then wait for it.
  const editor = useRef<Promise<VaultFilesEditor | null>>(Promise.resolve(null));
  // The editor owns the list once it runs; the form's later values come from it.
  const shownFiles = useRef(files);
  shownFiles.current = files;
  const latest = useRef({ onChange, t });
  latest.current = { onChange, t };
  const empty = readOnly && files.length === 0;

  useEffect(() => {
    if (empty || !host.current) return undefined;
    let live = true;
    let made: VaultFilesEditor | null = null;
    const element = host.current;
    editor.current = import('./vaultFilesEditor').then(({ createVaultFilesEditor }) => {
      if (!live) return null;
      const text = latest.current.t;
      made = createVaultFilesEditor({
        element,
        files: shownFiles.current,
        editable: !readOnly,
        labels: { editor: text('files.title'), remove: (name) => text('files.remove', { name }) },
        onFiles: (list) => latest.current.onChange(JSON.stringify(list)),
        store: async (chosen) => {
          setError('');
          const stored: ItemFile[] = [];
          for (const file of chosen) {
            try {
              stored.push(await editorMedia().storeAttachment(file, file.name));
            } catch {
              setError(latest.current.t('files.failed'));
            }
          }
          return stored;
        },
        open: (file) => void openItemFile(file).then((found) => !found && setError(latest.current.t('files.missing', { name: file.name }))),
      });
      return made;
    });
    return () => {
      live = false;
      made?.destroy();
      editor.current = Promise.resolve(null);
    };
  }, [empty, readOnly]);

  if (empty) return null;
  return (
    <section
      className="zq-vault-files"
      aria-label={t('files.title')}
      data-files-editor={readOnly ? 'read-only' : 'editable'}
      // Files dropped beside the list rather than on it; the list takes its own drops.
      onDragOver={(event) => !readOnly && event.preventDefault()}
      onDrop={(event) => {
        if (readOnly || event.defaultPrevented) return;
        event.preventDefault();
        const dropped = [...event.dataTransfer.files];
        void editor.current.then((running) => running?.attach(dropped));
      }}
    >
      <h3>{t('files.title')}</h3>
      <div ref={host} className="zq-vault-files-host" />
      {!readOnly && (
        <>
          <button type="button" onClick={() => input.current?.click()}>{t('files.add')}</button>
          <input ref={input} type="file" multiple hidden data-vault-files-input
            onChange={(event) => {
              const chosen = [...(event.target.files ?? [])];
              event.target.value = '';
              void editor.current.then((running) => running?.attach(chosen));
            }} />
        </>
      )}
      {error && <p role="alert" className="zq-vault-error">{error}</p>}
    </section>
  );
}

/** Hands a stored file to the save dialog; false when this device does not hold it. */
async function openItemFile(file: ItemFile): Promise<boolean> {
  const loaded = await editorMedia().loadAttachment(file.uuid);
  if (!loaded) return false;
  // A large file the account streams is written to disk by its own store.
  if (!('blob' in loaded)) return (await loaded.saveToDisk(), true);
  const { saveFile } = await import('../backup/saveFileNative');
  await saveFile(loaded.blob, loaded.name || file.name, { mime: file.mime || 'application/octet-stream' });
  return true;
}

function openPhoneLink(address: string): void {
  if (inNativeShell) void openUrl(address).catch(() => undefined);
  else globalThis.open?.(address, '_blank', 'noopener,noreferrer');
}

/** A contact's call and message buttons for its phone, and its dates in the user's language. */
export function ContactDetails({ phone, body }: { phone: string; body: string }) {
  const { t, i18n } = useTranslation('vault');
  const call = contactPhoneLink('tel', phone);
  const message = contactPhoneLink('sms', phone);
  const dates = parseContactBody(body).dates.flatMap((entry) => {
    const date = parseContactDate(entry.value);
    const label = entry.label.trim();
    return date ? [{ label: label.toLowerCase() === 'birthday' ? t('contact.birthday') : label || t('contact.date'), text: formatContactDate(date, i18n.language) }] : [];
  });
  if (call === null && dates.length === 0) return null;
  return (
    <section className="zq-contact-details">
      {call !== null && <button type="button" data-phone-link="tel" onClick={() => openPhoneLink(call)}>{t('contact.call')}</button>}
      {message !== null && <button type="button" data-phone-link="sms" onClick={() => openPhoneLink(message)}>{t('contact.message')}</button>}
      {dates.length > 0 && (
        <dl className="zq-contact-dates">
          {dates.map((date, index) => (
            <Fragment key={index}>
              <dt>{date.label}</dt>
              <dd>{date.text}</dd>
            </Fragment>
          ))}
        </dl>
      )}
    </section>
  );
}

