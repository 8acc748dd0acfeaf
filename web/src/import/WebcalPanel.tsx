// The import picker's Webcal card: a calendar address imported once or subscribed to, and the list
// of subscribed calendars with each one's status, pause and removal. Loaded only when the card opens.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type FormEvent } from 'react';
import { appFeedEnv, downloadWebcal, feedErrorText, feedStatusText, pauseFeed, subscribeFeed, unsubscribeFeed } from '../calendar/feedActions';
import { feedsWithPause } from '../calendar/feedList';
import { calendarFeedUrl, feedStates, subscribeFeeds } from '../calendar/feeds';
import { activeLocale } from '../i18n';
import { loadLocalSettings, onSettingsChanged, updateSettings } from '../settings/settingsStore';
import { ConfirmButton } from '../ui/twoStepConfirm';
import type { Translate } from './importPreview';

const listKey = () => {
  const settings = loadLocalSettings();
  return JSON.stringify(feedsWithPause(settings.calendarFeeds, settings.itemStyles));
};

let storeVersion = 0;
const onStore = (listener: () => void) =>
  subscribeFeeds(() => {
    storeVersion += 1;
    listener();
  });

function hostOf(address: string): string {
  try {
    return new URL(calendarFeedUrl(address) ?? address).hostname;
  } catch {
    return address;
  }
}

/** Without `onBack` and `onFile` (the settings pane) it is only the subscribe form and the list. */
export function WebcalPanel({ t, onBack, onFile }: { t: Translate; onBack?: () => void; onFile?: (file: File) => void }) {
  const [address, setAddress] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; failed: boolean } | null>(null);
  const key = useSyncExternalStore(onSettingsChanged, listKey);
  const feeds = useMemo(() => JSON.parse(key) as ReturnType<typeof feedsWithPause>, [key]);
  useSyncExternalStore(onStore, () => storeVersion);
  const states = feedStates();
  const env = useMemo(() => appFeedEnv(loadLocalSettings, (change) => void updateSettings(change)), []);
  const time = useMemo(() => {
    const format = new Intl.DateTimeFormat(activeLocale(), { timeStyle: 'short' });
    return (ms: number) => format.format(ms);
  }, []);
  // The panel may close while a download runs; its answer then has nowhere to go.
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const run = async (action: 'subscribe' | 'import') => {
    setBusy(true);
    setMessage({ text: t('importExport:webcal.downloading'), failed: false });
    try {
      if (action === 'subscribe') {
        const error = await subscribeFeed(address, env);
        if (!open.current) return;
        setMessage(error === null ? null : { text: feedErrorText(error, t), failed: true });
        if (error === null) setAddress('');
        return;
      }
      const file = await downloadWebcal(address, env);
      if (!open.current) return;
      if (file instanceof File) onFile?.(file);
      else setMessage({ text: feedErrorText(file.error, t), failed: true });
    } finally {
      if (open.current) setBusy(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy) void run('subscribe');
  };

  return (
    <div data-webcal="">
      <h3>{t('importExport:webcal.label')}</h3>
      <p>{t('importExport:webcal.description')}</p>
      <form onSubmit={submit}>
        <input
          type="text"
          inputMode="url"
          data-webcal-address=""
          aria-label={t('importExport:webcal.address')}
          placeholder="webcal://"
          value={address}
          disabled={busy}
          onChange={(event) => setAddress(event.target.value)}
        />
        <div className="zq-modal-footer">
          {onBack ? (
            <button type="button" className="zq-button" onClick={onBack}>
              {t('importExport:back')}
            </button>
          ) : null}
          {onFile ? (
            <button type="button" className="zq-button" data-webcal-import="" disabled={busy} onClick={() => void run('import')}>
              {t('importExport:picker.import')}
            </button>
          ) : null}
          <button type="submit" className="zq-button zq-button-primary" data-webcal-subscribe="" disabled={busy}>
            {t('importExport:webcal.subscribe')}
          </button>
        </div>
      </form>
      {message && (
        <p role={message.failed ? 'alert' : 'status'} data-webcal-message={message.failed ? 'error' : 'status'}>
          {message.text}
        </p>
      )}
      {feeds.length > 0 && (
        <section data-feed-list="">
          <h4>{t('importExport:webcal.subscribed')}</h4>
          <ul>
            {feeds.map((feed) => {
              const state = states.get(feed.id);
              return (
                <li key={feed.id} data-feed={feed.id}>
                  <strong data-feed-name="">{state?.name || hostOf(feed.url)}</strong>
                  <small data-feed-address="">{feed.url}</small>
                  <span data-feed-status={state?.error ?? (feed.paused ? 'paused' : state?.busy ? 'busy' : '')}>{feedStatusText(state, feed.paused, t, time)}</span>
                  <button type="button" className="zq-button" data-feed-pause={feed.paused ? 'resume' : 'pause'} onClick={() => pauseFeed(feed.id, !feed.paused, env)}>
                    {feed.paused ? t('importExport:webcal.resume') : t('importExport:webcal.pause')}
                  </button>
                  <span data-feed-remove="">
                    <ConfirmButton onConfirm={() => unsubscribeFeed(feed.id, env)} confirmLabel={t('importExport:webcal.removeConfirm')}>
                      {t('importExport:webcal.remove')}
                    </ConfirmButton>
                  </span>
                </li>
              );
            })}
          </ul>
        </section>
      )}
    </div>
  );
}

export default WebcalPanel;
