// The card both update toasts share: the desktop program's offer of a new version and the web
// app's notice of a newer front end. Presentational; the owner decides what the buttons do.
import { CircleNotch } from '@phosphor-icons/react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { IconBadge } from './Presentational';

export interface UpdateToastCardProps {
  tone: 'info' | 'warning';
  title: ReactNode;
  version: string;
  /** Shown as " · Changelog" after the version when given. */
  onChangelog?: () => void;
  action: { label: ReactNode; onClick: () => void; busy?: boolean };
  /** No Dismiss button when absent. */
  onDismiss?: () => void;
  marker?: Record<string, string>;
}

export function UpdateToastCard({ tone, title, version, onChangelog, action, onDismiss, marker = {} }: UpdateToastCardProps) {
  const { t } = useTranslation('common');
  return (
    <div className="zq-toast zq-update-toast" data-tone={tone} role="status" {...marker}>
      <IconBadge tone={tone} />
      <div className="zq-update-toast-text">
        <strong>{title}</strong>
        <span>
          v{version}
          {onChangelog && (
            <>
              {' · '}
              <button type="button" className="zq-link-button" onClick={onChangelog}>
                {t('update.changelog')}
              </button>
            </>
          )}
        </span>
      </div>
      <button type="button" className="zq-button" disabled={action.busy} aria-busy={action.busy || undefined} onClick={action.onClick}>
        {action.busy && (
          <span className="zq-spin">
            <CircleNotch aria-hidden="true" size={14} />
          </span>
        )}
        {action.label}
      </button>
      {onDismiss && (
        <button type="button" className="zq-button" onClick={onDismiss}>
          {t('update.dismiss')}
        </button>
      )}
    </div>
  );
}
