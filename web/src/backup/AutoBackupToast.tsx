// The global toast of automatic backups (failed, overdue, due, permission, shrunk) and the texts
// the backup views share. Light: it loads with the app, the Automatic tab with the backup window.
import { useTranslation } from 'react-i18next';
import { formatImportSize } from '../import/importBudget';
import { checkBackup, destination, dismissBackupMessage, runBackup, snoozeBackup, useBackupLive } from './autoBackupApp';
import { toastFor, type Text, type ToastAction } from './autoBackupView';

/** The translator, a text of `autoBackupView`, and dates and sizes in the user's language. */
export function useTexts() {
  const { t, i18n } = useTranslation('importExport');
  const say = (text: Text) => (text.key === '' ? '' : t(`autoBackup.${text.key}`, text.values ?? {}));
  const when = (at: number) => new Date(at).toLocaleString(i18n.language, { dateStyle: 'medium', timeStyle: 'short' });
  const size = (bytes: number) => formatImportSize(bytes, i18n.language);
  return { t, say, when, size };
}

/** The global toast of automatic backups; hidden while a backup runs. */
export function AutoBackupToast({ onSettings }: { onSettings: () => void }) {
  const { t } = useTranslation('importExport');
  const { say } = useTexts();
  const live = useBackupLive();
  if (live.running || live.message === null) return null;
  const view = toastFor(live.message);
  const act = async (action: ToastAction) => {
    dismissBackupMessage();
    if (action === 'snooze') snoozeBackup();
    else if (action === 'allow') {
      if (await destination.requestFolderPermission()) void runBackup(true);
      else void checkBackup();
    } else void runBackup(true);
  };
  const labels: Record<ToastAction, string> = { retry: t('autoBackup.tryAgain'), backUp: t('autoBackup.backUpNow'), download: t('autoBackup.downloadBackup'), snooze: t('autoBackup.notToday'), allow: t('autoBackup.allowAndBackUp') };
  const dismiss = () => (live.message?.kind === 'due' ? snoozeBackup() : dismissBackupMessage());
  return (
    <div role="status" className="zq-toast zq-auto-backup-toast" data-backup-message={live.message.kind}>
      <strong>{say(view.title)}</strong>
      {view.body && <p>{say(view.body)}</p>}
      <div className="zq-row">
        {view.actions.map((action) => (
          <button key={action} type="button" className="zq-button" onClick={() => void act(action)}>
            {labels[action]}
          </button>
        ))}
        <button type="button" className="zq-button" onClick={onSettings}>
          {t('autoBackup.settings')}
        </button>
        <button type="button" className="zq-button" aria-label={t('autoBackup.dismiss')} onClick={dismiss}>
          ×
        </button>
      </div>
    </div>
  );
}

