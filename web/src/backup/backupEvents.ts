// Asks the backup entry to open its window at the Automatic tab (an overdue backup's reminder).
export const OPEN_AUTOMATIC_BACKUP_EVENT = 'zq:open-automatic-backup';
