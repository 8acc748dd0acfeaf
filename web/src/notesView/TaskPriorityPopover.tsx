// The priority popover of a task line: three chips and "none"; a click hands back the token to write.
import type { ReactElement } from 'react';
import { useTranslation } from 'react-i18next';

const LEVELS = [
  { level: 1, key: 'high' },
  { level: 2, key: 'medium' },
  { level: 3, key: 'low' },
] as const;

export type TaskPriorityPopoverProps = {
  /** The line's current token (":p[2]"), or null. */
  current: string | null;
  /** The token to write, or null to remove the priority. */
  onSave: (token: string | null) => void;
  onClose: () => void;
};

export function TaskPriorityPopover({ current, onSave, onClose }: TaskPriorityPopoverProps): ReactElement {
  const { t } = useTranslation('notes');
  return (
    <div className="zq-task-reminder-popover zq-task-priority-popover" role="dialog" aria-label={t('taskPriority.title')}>
      <strong>{t('taskPriority.title')}</strong>
      <div className="zq-task-reminder-quick">
        {LEVELS.map(({ level, key }) => (
          <button key={level} type="button" className={`zq-priority-chip zq-priority-${level}`} aria-pressed={current === `:p[${level}]`} onClick={() => onSave(`:p[${level}]`)}>
            {`p${level} · ${t(`taskPriority.${key}`)}`}
          </button>
        ))}
      </div>
      <div className="zq-task-reminder-actions">
        <button type="button" disabled={current === null} onClick={() => onSave(null)}>
          {t('taskPriority.none')}
        </button>
        <button type="button" onClick={onClose}>
          {t('taskPriority.close')}
        </button>
      </div>
    </div>
  );
}
