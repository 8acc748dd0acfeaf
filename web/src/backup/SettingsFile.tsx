// The settings file in the backup window: the "Settings only" export row of the Manual tab, and
// the Restore tab's settings row with its preview and the reset of all settings.
import { useRef, useState } from 'react';
import { APP_ZOOM_CHOICES, APP_ZOOM_KEY, storedAppZoom } from '../boot/documentHelpers';
import { removeKey, writeText } from '../core/storage';
import { formatFileSize } from '../editor/mediaStore';
import { chooseLanguage, languageSetting, LOCALE_CODES } from '../i18n';
import { reloadLockHold } from '../lock/appReLock';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { applyAppearanceSnapshot, appearanceSnapshot } from '../themes/looks';
import { refreshCustomSnapshots } from '../themes/theme';
import { resolveThemeSnapshot } from '../themes/themeEntries';
import { RESTORE_GATE_TEXT, restoreGate } from '../sync/pullState';
import { saveFailureText, saveFile } from './saveFileNative';
import {
  applyAccountSettingsBackup,
  buildSettingsBackupFile,
  parseSettingsBackupFile,
  resetAccountSettings,
  settingsBackupFileName,
  settingsBackupJson,
  validDeviceValues,
  type DevicePreferences,
  type ParsedSettingsBackup,
  type SettingsFileWords,
} from './settingsBackup';

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The device preferences this build owns a setter for; the others travel in the file untouched. */
const devicePreferences: DevicePreferences = {
  snapshot: () => ({ theme: appearanceSnapshot(), appZoom: storedAppZoom(), language: languageSetting() }),
  apply: (values, themes) => {
    const valid = validDeviceValues(values, LOCALE_CODES, APP_ZOOM_CHOICES, []);
    if (valid.theme !== undefined) {
      applyAppearanceSnapshot(valid.theme);
      // Custom choices arrive without their colours; the restored themes supply them.
      refreshCustomSnapshots((id, mode) => resolveThemeSnapshot(id, mode, themes.customThemes, themes.themeIcons));
    }
    if (typeof valid.appZoom === 'number') writeText(APP_ZOOM_KEY, String(valid.appZoom));
    if (typeof valid.language === 'string') void chooseLanguage(valid.language);
  },
  reset: () => {
    removeKey(APP_ZOOM_KEY);
    void chooseLanguage('system');
  },
};

const fileWords = (t: Translate): SettingsFileWords => ({
  tooLarge: t('importExport:settingsFile.tooLarge'),
  notJson: t('importExport:settingsFile.notJson'),
  notSettings: t('importExport:settingsFile.notSettings'),
  newer: t('importExport:settingsFile.newer'),
  empty: t('importExport:settingsFile.empty'),
});

const SAVED_NOTE_MS = 4_000;

/** Saves the settings file; answers true when it was saved, or the failure's text. */
async function exportSettingsBackupFile(t: Translate): Promise<true | false | string> {
  const json = settingsBackupJson(buildSettingsBackupFile(loadLocalSettings(), devicePreferences.snapshot()));
  const result = await saveFile(new Blob([json], { type: 'application/json' }), settingsBackupFileName(), { filters: [{ name: 'JSON', extensions: ['json'] }] });
  if (result.ok) return true;
  return result.reason === 'cancelled' ? false : saveFailureText(result, t('importExport:backupWindow.exportFailed'));
}

/** The Manual tab's "Settings only" section. */
export function SettingsExportRow({ t }: { t: Translate }) {
  const [state, setState] = useState<{ name: 'idle' | 'working' | 'saved' } | { name: 'failed'; message: string }>({ name: 'idle' });
  const run = async () => {
    setState({ name: 'working' });
    const outcome = await exportSettingsBackupFile(t).catch((error: unknown) => (error instanceof Error && error.message ? error.message : t('importExport:backupWindow.exportFailed')));
    if (outcome === true) {
      setState({ name: 'saved' });
      setTimeout(() => setState((current) => (current.name === 'saved' ? { name: 'idle' } : current)), SAVED_NOTE_MS);
    } else setState(outcome === false ? { name: 'idle' } : { name: 'failed', message: outcome });
  };
  return (
    <>
      <h3>{t('importExport:settingsFile.heading')}</h3>
      <div className="zq-import-card" data-backup-row="settings">
        <strong>{t('importExport:settingsFile.rowTitle')}</strong>
        <p>{t('importExport:settingsFile.rowText')}</p>
        <button type="button" className="zq-button zq-button-primary" disabled={state.name === 'working'} onClick={() => void run()} data-backup-export="settings">
          {t('importExport:backupWindow.exportButton')}
        </button>
        {state.name === 'saved' && <p role="status" data-settings-saved="">{t('importExport:settingsFile.saved')}</p>}
        {state.name === 'failed' && <p role="alert" data-settings-failed="">{state.message}</p>}
      </div>
    </>
  );
}

type RestorePhase =
  | { name: 'idle' }
  | { name: 'parsing' }
  | { name: 'preview'; file: File; parsed: ParsedSettingsBackup }
  | { name: 'restoring' }
  | { name: 'error'; message: string };

/**
 * Restores the parsed file: the gate must be open; under the reload-and-lock hold the merged
 * account settings must fit a synced row before anything is applied, then the device part.
 */
export function restoreSettingsBackup(parsed: ParsedSettingsBackup, t: Translate): void {
  const gate = restoreGate();
  if (gate !== 'open') throw new Error(RESTORE_GATE_TEXT[gate]);
  const release = reloadLockHold();
  try {
    const current = loadLocalSettings();
    const next = applyAccountSettingsBackup(current, parsed, fileWords(t).tooLarge);
    updateSettings(() => next);
    devicePreferences.apply(parsed.device, { customThemes: next.customThemes, themeIcons: next.themeIcons });
  } finally {
    release();
  }
}

/** Puts settings back to their defaults: this device's, and with `all` the synced ones too. */
export function resetSettings(scope: 'device' | 'all'): void {
  const gate = restoreGate();
  if (scope === 'all' && gate !== 'open') throw new Error(RESTORE_GATE_TEXT[gate]);
  const release = reloadLockHold();
  try {
    if (scope === 'all') updateSettings((current) => resetAccountSettings(current));
    devicePreferences.reset();
  } finally {
    release();
  }
}

/** The Restore tab's settings row: pick, preview, restore; and the reset dialog. */
export function SettingsRestoreRow({ t, gateOpen, onDone, onClose }: { t: Translate; gateOpen: boolean; onDone: (toast: string) => void; onClose: () => void }) {
  const [phase, setPhase] = useState<RestorePhase>({ name: 'idle' });
  const input = useRef<HTMLInputElement>(null);
  const [resetOpen, setResetOpen] = useState(false);

  const picked = async (file: File) => {
    setPhase({ name: 'parsing' });
    try {
      setPhase({ name: 'preview', file, parsed: await parseSettingsBackupFile(file, fileWords(t)) });
    } catch (error) {
      setPhase({ name: 'error', message: error instanceof Error ? error.message : fileWords(t).notSettings });
    }
  };

  const restore = (parsed: ParsedSettingsBackup) => {
    setPhase({ name: 'restoring' });
    try {
      restoreSettingsBackup(parsed, t);
      onDone(t('importExport:settingsFile.restored'));
    } catch (error) {
      setPhase({ name: 'error', message: error instanceof Error ? error.message : t('importExport:settingsFile.resetFailed') });
    }
  };

  return (
    <div className="zq-import-card" data-backup-row="restore.settings" data-settings-phase={phase.name}>
      <strong>{t('importExport:settingsFile.restoreTitle')}</strong>
      <p>{t('importExport:settingsFile.restoreText')}</p>
      <input
        ref={input}
        type="file"
        accept=".json,application/json"
        hidden
        data-settings-file-input=""
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = '';
          if (file) void picked(file);
        }}
      />
      {phase.name === 'idle' && (
        <div className="zq-modal-footer">
          <button
            type="button"
            className="zq-button zq-button-primary"
            disabled={!gateOpen}
            onClick={() => input.current?.click()}
            data-backup-restore-pick="settings"
          >
            {t('importExport:backupWindow.restoreButton')}
          </button>
          <button type="button" className="zq-button" onClick={() => setResetOpen(true)} data-settings-reset-open="">
            {t('importExport:settingsFile.resetButton')}
          </button>
        </div>
      )}
      {phase.name === 'parsing' && <p role="status">{t('importExport:settingsFile.reading')}</p>}
      {phase.name === 'restoring' && <p role="status">{t('importExport:settingsFile.restoring')}</p>}
      {phase.name === 'preview' && (
        <div data-settings-preview="">
          <h4>{t('importExport:settingsFile.reviewTitle')}</h4>
          <p>
            {phase.file.name} · {formatFileSize(phase.file.size)}
          </p>
          {phase.parsed.exportedAt && <p>{t('importExport:settingsFile.savedWhen', { when: new Date(phase.parsed.exportedAt).toLocaleString() })}</p>}
          <p>{t('importExport:settingsFile.included')}</p>
          <ul>
            {phase.parsed.groups.map((group) => (
              <li key={group} data-settings-group={group}>
                {t(`importExport:settingsFile.groups.${group}`)}
              </li>
            ))}
          </ul>
          <p role="note">{t('importExport:settingsFile.warning')}</p>
          <div className="zq-modal-footer">
            <button type="button" className="zq-button" onClick={() => setPhase({ name: 'idle' })}>
              {t('importExport:back')}
            </button>
            <button type="button" className="zq-button zq-button-primary" onClick={() => restore(phase.parsed)} data-settings-restore="">
              {t('importExport:settingsFile.restoreButton')}
            </button>
          </div>
        </div>
      )}
      {phase.name === 'error' && (
        <div role="alert" data-settings-error="">
          <p>{phase.message}</p>
          <button type="button" className="zq-button" onClick={() => setPhase({ name: 'idle' })}>
            {t('importExport:back')}
          </button>
        </div>
      )}
      {resetOpen && <ResetDialog t={t} gateOpen={gateOpen} onCancel={() => setResetOpen(false)} onDone={onClose} />}
    </div>
  );
}

function ResetDialog({ t, gateOpen, onCancel, onDone }: { t: Translate; gateOpen: boolean; onCancel: () => void; onDone: () => void }) {
  const [scope, setScope] = useState<'device' | 'all'>('device');
  const [note, setNote] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const saveFirst = async () => {
    const outcome = await exportSettingsBackupFile(t).catch(() => t('importExport:backupWindow.exportFailed'));
    setNote(outcome === true ? t('importExport:settingsFile.saved') : outcome === false ? null : outcome);
  };
  const reset = () => {
    try {
      resetSettings(scope);
      onDone();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : t('importExport:settingsFile.resetFailed'));
    }
  };
  return (
    <div role="dialog" aria-modal="true" aria-labelledby="zq-settings-reset-title" data-settings-reset="">
      <h4 id="zq-settings-reset-title">{t('importExport:settingsFile.resetTitle')}</h4>
      <div role="radiogroup">
        <label>
          <input type="radio" name="zq-reset-scope" checked={scope === 'device'} onChange={() => setScope('device')} data-reset-scope="device" />
          {t('importExport:settingsFile.scopeDevice')}
        </label>
        <label>
          <input type="radio" name="zq-reset-scope" checked={scope === 'all'} disabled={!gateOpen} onChange={() => setScope('all')} data-reset-scope="all" />
          {t('importExport:settingsFile.scopeAll')}
        </label>
      </div>
      {!gateOpen && <p role="note">{t('importExport:settingsFile.scopeWaits')}</p>}
      <p>{t(scope === 'device' ? 'importExport:settingsFile.scopeDeviceText' : 'importExport:settingsFile.scopeAllText')}</p>
      <p>{t('importExport:settingsFile.neverTouched')}</p>
      {note !== null && <p role="status">{note}</p>}
      {error !== null && (
        <p role="alert" data-settings-reset-error="">
          {error}
        </p>
      )}
      <div className="zq-modal-footer">
        <button type="button" className="zq-button" onClick={onCancel}>
          {t('importExport:back')}
        </button>
        <button type="button" className="zq-button" onClick={() => void saveFirst()} data-settings-save-first="">
          {t('importExport:settingsFile.saveFirst')}
        </button>
        <button type="button" className="zq-button zq-button-danger" onClick={reset} data-settings-reset-confirm="">
          {t('importExport:settingsFile.resetConfirm')}
        </button>
      </div>
    </div>
  );
}
