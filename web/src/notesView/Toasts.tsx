// The notes view's notices, newest last, above the status line.
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { subscribeToasts, toastsSnapshot } from './toasts';

export function Toasts() {
  const { t } = useTranslation('notes');
  const toasts = useSyncExternalStore(subscribeToasts, toastsSnapshot);
  if (toasts.length === 0) return null;
  return (
    <div className="zq-toasts" role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className={toast.tone === 'danger' ? 'zq-toast zq-toast-danger' : 'zq-toast'} data-toast={toast.id} data-tone={toast.tone}>
          <span className="zq-toast-text">{toast.text}</span>
          {toast.progress !== undefined && <progress className="zq-toast-progress" max={1} value={toast.progress} />}
          {toast.cancel && (
            <button type="button" className="zq-toast-cancel" onClick={toast.cancel}>
              {t('media.cancelUpload')}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
