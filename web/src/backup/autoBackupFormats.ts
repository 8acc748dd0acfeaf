// The sealed files automatic backups write, and the check that opens each again before it is
// placed: a text backup must hold every item, a full backup must give back its zip byte for byte
// with the manifest's item count.
import { sha256Hex } from '../crypto/encoding';
import { decodeBackup, decodeZipBackup } from '../crypto/seal';
import { ImportBudget } from '../import/importBudget';
import { openZip } from '../import/zipReader';
import type { NoteRecord } from '../notes/noteRecord';
import { buildEncryptedTextBackup, sealFullBackup } from './backupFormat';
import type { BackupFormats, BuildStep, BuiltBackup, MissingMedia } from './autoBackupRunner';
import { backupGroups, settingsDigest, type BackupGroups } from './autoBackupPlan';

const record = (value: unknown): Record<string, unknown> | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;

/** The full backup's zip before sealing, with what could not be packed. */
export type FullZipBuilder = (
  notes: readonly NoteRecord[],
  groups: BackupGroups,
  onStep: (step: BuildStep) => void,
  signal: AbortSignal,
) => Promise<{ zip: Uint8Array; missing: readonly MissingMedia[] }>;

interface Built extends BuiltBackup {
  zip?: { length: number; sha256: string };
}

/** The item count of a zip's "manifest.json", or null when it has none that reads. */
async function manifestCount(zip: Uint8Array): Promise<number | null> {
  const archive = await openZip(zip, new ImportBudget());
  const entry = archive.find('manifest.json');
  if (!entry) return null;
  const manifest = record(JSON.parse(await archive.text(entry)));
  return typeof manifest?.noteCount === 'number' ? manifest.noteCount : null;
}

export function createBackupFormats(buildFullZip: FullZipBuilder): BackupFormats<NoteRecord> {
  const checks = new WeakMap<Uint8Array, { length: number; sha256: string }>();
  return {
    settingsDigest: (context) => settingsDigest(context.settings),
    async build(type, items, key, context, onStep, signal): Promise<Built> {
      const groups = backupGroups(context.settings);
      if (type === 'text') {
        const bytes = await buildEncryptedTextBackup(items, key, groups.folders, groups.itemStyles, groups.customThemes, groups.factors, groups.customHabits, groups.customIcons, groups.spaceSlots);
        return { bytes, missing: [] };
      }
      const { zip, missing } = await buildFullZip(items as readonly NoteRecord[], groups, onStep, signal);
      const bytes = await sealFullBackup(zip, key);
      checks.set(bytes, { length: zip.length, sha256: await sha256Hex(zip) });
      return { bytes, missing };
    },
    async verify(type, bytes, key, items) {
      try {
        if (type === 'text') {
          const notes = record(decodeBackup(bytes, key))?.notes;
          return Array.isArray(notes) && notes.length === items;
        }
        const expected = checks.get(bytes);
        const zip = decodeZipBackup(bytes, key);
        return expected !== undefined && zip.length === expected.length && (await sha256Hex(zip)) === expected.sha256 && (await manifestCount(zip)) === items;
      } catch {
        return false; // a file that does not open is what this check is for
      }
    },
  };
}
