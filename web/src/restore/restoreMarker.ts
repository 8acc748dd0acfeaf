// Where a restore that is writing keeps its token: in local storage while it writes, and in the
// database once the database is prepared. Both exist only until the restored vault is created.
export const RESTORE_MARKER_KEY = 'tessellarium.restoreUnfinished';
export const RESTORE_KV = 'restoreUnfinished';
