import { expect, test, vi } from 'vitest';
import { layerSnapshot } from '../account/signInLayer';
import { db } from '../db/database';
import { demoSignIn, startDemoSession } from './demoSignIn';

// Outside demo mode the database is the real one: the demo's reset must refuse it, leave every row,
// and leave the visitor on the first screen with the failure logged.
test('the demo refuses to start on the real database and empties nothing', async () => {
  await db.notes.put({ id: 'mine', title: 'Mine', body: 'kept', tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null });
  await expect(demoSignIn()).rejects.toThrow(/own database/);
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  await startDemoSession();
  expect(logged).toHaveBeenCalledWith('Demo init failed:', expect.any(Error));
  expect(layerSnapshot()).toMatchObject({ status: 'onboarding', account: null });
  expect((await db.notes.get('mine'))?.body).toBe('kept');
  expect(sessionStorage.getItem('zq:demo-session')).toBeNull();
});
