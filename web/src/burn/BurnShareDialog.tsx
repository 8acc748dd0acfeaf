// The dialog that makes a burn link of one note: reading time and lifetime, then one button that
// makes the link and copies it (or hands it to the system's share sheet on a phone). While the
// vault keeps its data on this device it only says that sync must be on.
import { Fire } from '@phosphor-icons/react';
import { useRef, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { HelpQuestions } from '../help/HelpQuestions';
import type { PaletteColor } from '../itemStyles/itemStyles';
import { LocalOnlyNotice } from '../sync/LocalOnlyNotice';
import { useUnsyncedLocalVault } from '../sync/localOnly';
import { Modal } from '../ui/Modal';
import { InfoCard } from '../ui/Presentational';
import type { BurnField } from './burnContent';
import { createBurnLink, type BurnEnvironment, type NoteFontChoice } from './burnLink';
import { DEFAULT_LIFETIME_HOURS, DEFAULT_READ_SECONDS, LIFETIME_HOURS, READ_SECONDS } from './burnOptions';
import './burn.css';

export interface BurnShareDialogProps {
  title: string;
  body: string;
  fields: BurnField[];
  color: PaletteColor | null;
  font: NoteFontChoice | null;
  imagesStripped: boolean;
  isMobile: boolean;
  environment: BurnEnvironment;
  onCreated(): void;
  onOpenSync(): void;
  onClose(): void;
}

// Chromium and WebKit take a promise as a clipboard item's value, so the write can start inside
// the click (as they require) while the link is still being made.
function promiseClipboard(): boolean {
  return typeof ClipboardItem === 'function' && typeof navigator.clipboard?.write === 'function' && (ClipboardItem as { supports?: (type: string) => boolean }).supports?.('text/plain') !== false;
}

const copyQuietly = (url: string): Promise<boolean> =>
  (navigator.clipboard?.writeText(url) ?? Promise.reject(new Error('no clipboard'))).then(
    () => true,
    // The link stays in its field to be copied by hand.
    () => false,
  );

export function BurnShareDialog(props: BurnShareDialogProps) {
  const { t } = useTranslation('notesChrome');
  const unsynced = useUnsyncedLocalVault();
  const [seconds, setSeconds] = useState(DEFAULT_READ_SECONDS);
  const [hours, setHours] = useState(DEFAULT_LIFETIME_HOURS);
  const [url, setUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const making = useRef(false);
  const shareMode = props.isMobile && typeof navigator.share === 'function';
  const noteTitle = props.title.trim() !== '' ? props.title : t('burn.dialog.shareTitle');

  if (unsynced) {
    return (
      <Modal title={t('burn.dialog.title')} icon={<Fire weight="fill" />} onClose={props.onClose} className="zq-burn-modal">
        <LocalOnlyNotice feature="burnLinks" onOpenSync={props.onOpenSync} />
      </Modal>
    );
  }

  const share = async (link: string) => {
    try {
      await navigator.share({ title: noteTitle, url: link });
    } catch (failure) {
      if (failure instanceof DOMException && failure.name === 'AbortError') return;
      if (await copyQuietly(link)) setCopied(true);
    }
  };

  const press = () => {
    setError(null);
    if (url !== null) {
      if (shareMode) void share(url);
      else void copyQuietly(url).then((done) => done && setCopied(true));
      return;
    }
    if (making.current) return;
    making.current = true;
    setBusy(true);
    const made = createBurnLink(
      { title: props.title, body: props.body, fields: props.fields, readSeconds: seconds, lifetimeHours: hours, color: props.color, font: props.font },
      props.environment,
    ).finally(() => {
      making.current = false;
      setBusy(false);
    });
    let pending = false;
    if (!shareMode && promiseClipboard()) {
      pending = true;
      const text = made.then((result) => {
        if (!result.ok) throw new Error(result.error);
        return new Blob([result.url], { type: 'text/plain' });
      });
      navigator.clipboard.write([new ClipboardItem({ 'text/plain': text })]).then(
        () => setCopied(true),
        () =>
          void made.then((result) => {
            if (result.ok) void copyQuietly(result.url).then((done) => done && setCopied(true));
          }),
      );
    }
    void made.then((result) => {
      if (!result.ok) return setError(result.error || t('burn.errors.storeFailed'));
      setUrl(result.url);
      props.onCreated();
      if (pending) return;
      if (shareMode) void share(result.url);
      else void copyQuietly(result.url).then((done) => done && setCopied(true));
    });
  };

  const label = copied ? t('burn.dialog.copied') : shareMode ? t('burn.dialog.share') : url !== null ? t('burn.dialog.copy') : t('burn.dialog.create');
  const locked = busy || url !== null;
  return (
    <Modal title={t('burn.dialog.title')} icon={<Fire weight="fill" />} onClose={props.onClose} className="zq-burn-modal">
      <div className="zq-burn-dialog" data-burn-dialog="">
        <p>
          <Trans t={t} i18nKey="burn.dialog.intro" components={{ lead: <strong /> }} />
        </p>
        <HelpQuestions surface="burn" />
        {props.imagesStripped ? <InfoCard tone="warning">{t('burn.dialog.stripped')}</InfoCard> : null}
        <div className="zq-burn-choices">
          <label className="zq-field">
            <span>{t('burn.dialog.readingTime')}</span>
            <select data-burn-seconds="" value={seconds} disabled={locked} onChange={(event) => setSeconds(Number(event.target.value))}>
              {READ_SECONDS.map((value) => (
                <option key={value} value={value}>
                  {value < 3600 ? t('burn.dialog.minutes', { count: value / 60 }) : t('burn.dialog.hours', { count: value / 3600 })}
                </option>
              ))}
            </select>
            <small className="zq-hint">{t('burn.dialog.readingHint')}</small>
          </label>
          <label className="zq-field">
            <span>{t('burn.dialog.expires')}</span>
            <select data-burn-hours="" value={hours} disabled={locked} onChange={(event) => setHours(Number(event.target.value))}>
              {LIFETIME_HOURS.map((value) => (
                <option key={value} value={value}>
                  {value < 72 ? t('burn.dialog.afterHours', { count: value }) : t('burn.dialog.afterDays', { count: value / 24 })}
                </option>
              ))}
            </select>
            <small className="zq-hint">{t('burn.dialog.expiresHint')}</small>
          </label>
        </div>
        {url !== null ? (
          <input
            className="zq-burn-link"
            data-burn-url=""
            readOnly
            dir="ltr"
            aria-label={t('burn.dialog.linkLabel')}
            value={url}
            onFocus={(event) => event.currentTarget.select()}
          />
        ) : null}
        {error !== null ? (
          <p className="zq-error" role="alert" data-burn-error="">
            {error}
          </p>
        ) : null}
        <div className="zq-burn-dialog-actions">
          {url === null ? (
            <button type="button" className="zq-button" onClick={props.onClose}>
              {t('burn.dialog.cancel')}
            </button>
          ) : null}
          <button type="button" className="zq-button zq-button-primary" data-action="burn-create" disabled={busy} onClick={press}>
            {label}
          </button>
        </div>
      </div>
    </Modal>
  );
}
