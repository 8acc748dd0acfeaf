// The data window: the Import tab walks one run from a picked card to the written items (pick,
// read, preview, write), the Export and Trackers tabs are filled by their own areas.
import { lazy, Suspense, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { BackupTabs, type BackupTab } from '../backup/BackupTabs';
import { BACKUP_SOURCE_ID, deviceRestoreAdds, restoreCallbacks, restoreDeviceBlobs } from '../backup/backupImporter';
import { classifyFilesZip } from '../backup/fullBackup';
import { carriedGroups } from '../backup/settingsGroups';
import { RESTORE_GATE_TEXT, restoreGate } from '../sync/pullState';
import { formatFileSize } from '../editor/mediaStore';
import { activeLocale, ensureImportLogLoaded } from '../i18n';
import { loadLocalSettings } from '../settings/settingsStore';
import { folderSpaces } from '../spaces/spaces';
import { platformKind } from '../platform/platform';
import { reloadLockHold } from '../lock/appReLock';
import { foldText } from '../textMatching/textMatching';
import { Modal } from '../ui/Modal';
import { fitPicture } from './importBlobs';
import { afterImportWritten, findOrCreateTopFolder, libraryCallbacks, openSpace, recordImportUsage, topFolderNamed } from './importLibrary';
import { buildPreview, estimatePhotoBytes, importCounts, importedToast, kindLabel, readFailure, uniqueTagCount, writeFailure, type Failure, type Translate } from './importPreview';
import type { ParsedImport } from './importTypes';
import '../calendar/calendarImport';
import './sources/journals';
import './sources/sheets';
import './sources/tasks';
import './sources/drawings';
import './sources/vault';
import './sources/places';
import './sources/documents';
import './sources/evernote';
import './sources/keep';
import './sources/simplenote';
import './sources/joplin';
import './sources/standardNotes';
import './sources/notesnook';
import './sources/markdown';
import './sources/onenote';
import './sources/siyuan';
import './sources/notion';
import './sources/anytype';
import { runImport, type RunWords } from './runImport';
// Fills the backup window's Automatic tab.
import '../backup/AutomaticPane';
import {
  IMPORT_SOURCES, PICKER_GROUPS, WEBCAL_CARD_KEY, buildCards, chooserAccept, converterFor, filterCards, onSourcesChanged, sourceEnabled, sourcesVersion,
  type ImportSource, type SourceCard,
} from './sources';

// The address form and feed list carry the feed download and store: fetched when the card opens.
const WebcalPanel = lazy(() => import('./WebcalPanel'));
// The exports and the tracker figures load with their tab.
const ExportTab = lazy(() => import('../export/ExportTab'));
const TrackerExportsTab = lazy(() => import('../trackers/TrackerExportsTab'));

export type ImportedCounts = { imported: number; skippedDuplicates: number; updated: number; unchanged: number };

type Phase =
  | { name: 'pick' }
  | { name: 'parsing'; importer: string; status: string }
  | { name: 'preview'; importer: string; source: ImportSource; file: { name: string; size: number }; blob: File; parsed: ParsedImport; photoBytes: number }
  | { name: 'applying'; importer: string }
  | { name: 'error'; importer: string; failure: Failure };

// The own backup has no card in the picker: the Restore tab opens it, and a backup chosen under
// another card is read by it.
function backupCard(): SourceCard {
  const source = IMPORT_SOURCES.find((entry) => entry.id === BACKUP_SOURCE_ID)!;
  return { key: source.id, source, label: source.label, icon: source.icon, fileTypes: source.fileTypes, sortKey: source.id, group: 'notes', keywords: [], helpId: `import.${source.id}` };
}

/** "Your notes were restored, but ... missing" for pictures and files a backup lists but lacks. */
function missingText(missing: ReadonlyArray<{ kind: 'image' | 'file' }>, t: Translate): string {
  const pictures = missing.filter((item) => item.kind === 'image').length;
  const files = missing.length - pictures;
  const pictureText = t('importExport:missing.pictures', { count: pictures });
  const fileText = t('importExport:missing.files', { count: files });
  const items = pictures > 0 && files > 0 ? t('importExport:missing.both', { pictures: pictureText, files: fileText }) : pictures > 0 ? pictureText : fileText;
  return t('importExport:backupWindow.restoredMissing', { items, count: missing.length });
}

/** What the preview of a restore adds: the settings groups it brings, and the items and bytes new to this device. */
function RestoreNotes({ parsed, t }: { parsed: ParsedImport; t: Translate }) {
  const [adds, setAdds] = useState<{ notes: number; blobBytes: number } | null>(null);
  useEffect(() => {
    let live = true;
    void deviceRestoreAdds(parsed)
      .then((found) => live && setAdds({ notes: found.notes.length, blobBytes: found.blobBytes }))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [parsed]);
  const groups = carriedGroups(parsed.settings);
  return (
    <>
      {groups.length > 0 && (
        <p data-import-carried={groups.join(' ')}>
          {t('importExport:preview.bringsSettings', { list: new Intl.ListFormat(activeLocale(), { type: 'conjunction' }).format(groups.map((group) => t(`importExport:preview.carried.${group}`))) })}
        </p>
      )}
      {adds !== null && (
        <p data-import-restore-adds={`${adds.notes} ${adds.blobBytes}`}>{t('importExport:preview.restoreAdds', { count: adds.notes, size: formatFileSize(adds.blobBytes) })}</p>
      )}
    </>
  );
}

const NEW_FOLDER = '__new__';
const NO_FOLDER = '';
const NBSP2 = '\u00a0\u00a0';

function runWords(t: Translate): RunWords {
  return {
    untitled: t('importLog:untitled'),
    part: (title, index, total) => t('importLog:partTitle', { title, index, total }),
    continued: (link) => t('importLog:continued', { link }),
    progress: (done, total) => t('importLog:mediaProgress', { done, total }),
    updating: t('importLog:updatingReferences'),
    // Colour tags carry the palette key's name until the editor names its colours per language.
    colorName: (key) => key.charAt(0).toUpperCase() + key.slice(1),
  };
}

/** The "Add to" choices: no folder, the source's new folder (or its existing one), then every folder by space, the open space first. */
function folderChoices(label: string, t: Translate): { value: string; label: string }[] {
  const settings = loadLocalSettings();
  const space = openSpace();
  const existing = topFolderNamed(label, space);
  const choices = [{ value: NO_FOLDER, label: t('importExport:preview.noFolder') }];
  if (!existing) choices.push({ value: NEW_FOLDER, label: t('importExport:destination.newFolder', { name: label }) });
  const spaces = folderSpaces(settings.folders, settings.itemStyles);
  const order = [space, ...new Set([...spaces.values()].filter((entry) => entry !== space))];
  const children = (parent: string | null) => settings.folders.filter((folder) => folder.parentId === parent).sort((a, b) => a.order - b.order);
  for (const inSpace of order) {
    const walk = (parent: string | null, depth: number) => {
      if (depth >= 32) return;
      for (const folder of children(parent)) {
        if (parent === null && (spaces.get(folder.id) ?? 'personal') !== inSpace) continue;
        choices.push({ value: folder.id, label: `${NBSP2.repeat(depth)}${folder.name}` });
        walk(folder.id, depth + 1);
      }
    };
    walk(null, 0);
  }
  return choices;
}

function Picker({ onOpen, onWebcal, t }: { onOpen: (card: SourceCard) => void; onWebcal: () => void; t: Translate }) {
  const version = useSyncExternalStore(onSourcesChanged, sourcesVersion);
  const [query, setQuery] = useState('');
  // A converter registered since the last render changes which cards open.
  const cards = useMemo(() => (version >= 0 ? buildCards() : []), [version]);
  const heading = (group: string) => t(`importExport:picker.groups.${group}`);
  const shown = filterCards(cards, query, (needle, text) => foldText(text).includes(foldText(needle.trim())), heading);
  return (
    <div data-import-picker="">
      <input type="search" aria-label={t('importExport:picker.search')} placeholder={t('importExport:picker.search')} value={query} onChange={(event) => setQuery(event.target.value)} />
      {shown.noMatch && <p data-no-match="">{t('importExport:picker.noMatch')}</p>}
      {PICKER_GROUPS.map((group) => {
        const inGroup = shown.cards.filter((card) => card.group === group);
        const webcal = group === 'calendar' && !shown.noMatch && (query.trim() === '' || foldText('Webcal').includes(foldText(query.trim())));
        if (inGroup.length === 0 && !webcal) return null;
        return (
          <section key={group} data-import-group={group}>
            <h3>{heading(group)}</h3>
            <ul className="zq-import-cards">
              {inGroup.map((card) => {
                const enabled = sourceEnabled(card.source.id);
                return (
                  <li key={card.key}>
                    <button type="button" className="zq-import-card" data-import-card={card.key} disabled={!enabled} onClick={() => onOpen(card)}>
                      <strong>{card.label}</strong>
                      <span>{card.fileTypes}</span>
                      {!enabled && <em>{t('importExport:picker.notYet')}</em>}
                    </button>
                  </li>
                );
              })}
              {webcal && (
                <li key={WEBCAL_CARD_KEY}>
                  <button type="button" className="zq-import-card" data-import-card={WEBCAL_CARD_KEY} onClick={onWebcal}>
                    <strong>{t('importExport:webcal.label')}</strong>
                    <span>webcal://</span>
                  </button>
                </li>
              )}
            </ul>
          </section>
        );
      })}
    </div>
  );
}

function Preview({ phase, t, onBack, onImport }: {
  phase: Extract<Phase, { name: 'preview' }>;
  t: Translate;
  onBack: () => void;
  onImport: (choices: { target: string; sourceTag: boolean; folderTags: boolean; split: boolean; photos: boolean; browserTags: boolean }) => void;
}) {
  const { parsed, source, file } = phase;
  const preview = useMemo(() => buildPreview(parsed), [parsed]);
  const backup = source.restore;
  const choices = useMemo(() => folderChoices(source.label, t), [source.label, t]);
  const [target, setTarget] = useState(() => (openSpace() !== 'personal' && choices.some((choice) => choice.value === NEW_FOLDER) ? NEW_FOLDER : NO_FOLDER));
  const [sourceTag, setSourceTag] = useState(true);
  const [folderTags, setFolderTags] = useState(false);
  const [split, setSplit] = useState(true);
  const [photos, setPhotos] = useState(true);
  const [browserTags, setBrowserTags] = useState(true);
  const tags = uniqueTagCount(parsed, { folderTags: folderTags && !backup, browserTags });
  const tiles: [string, number][] = preview.kinds.length > 0 ? preview.kinds.map(({ kind, count }) => [kindLabel(kind, count, t), count]) : [[t('importExport:preview.items'), 0]];
  if (preview.folders > 0) tiles.push([t('importExport:preview.folders'), preview.folders]);
  tiles.push([t('importExport:preview.files'), preview.files], [t('importExport:preview.uniqueTags'), tags]);
  const option = (name: string, label: string, help: string | null, checked: boolean, set: (value: boolean) => void): ReactNode => (
    <label className="zq-import-option" data-import-option={name}>
      <input type="checkbox" checked={checked} onChange={(event) => set(event.target.checked)} />
      <span>{label}</span>
      {help && <small>{help}</small>}
    </label>
  );
  const headsUp = {
    backup: 'importExport:preview.headsUpBackup', links: 'importExport:preview.headsUpLinks', contacts: 'importExport:preview.headsUpContacts',
    events: 'importExport:preview.headsUpEvents', new: 'importExport:preview.headsUpNew',
  }[preview.headsUp];
  return (
    <div data-import-preview="">
      <h3>{t('importExport:preview.heading')}</h3>
      <p className="zq-modal-subtitle" data-import-file="">{[source.label, file.name, formatFileSize(file.size)].join(' · ')}</p>
      <ul className="zq-import-tiles">
        {tiles.map(([label, count]) => (
          <li key={label} data-import-tile={label}>
            <strong>{count}</strong> <span>{label}</span>
          </li>
        ))}
      </ul>
      {parsed.transforms.length > 0 && (
        <ul className="zq-import-transforms" data-import-transforms="">
          {parsed.transforms.map((text) => <li key={text}>{text}</li>)}
        </ul>
      )}
      {preview.oversize > 0 && <p data-import-oversize="">{t('importExport:preview.oversize', { count: preview.oversize })}</p>}
      {parsed.warnings.length > 0 && (
        <ul className="zq-import-warnings zq-tone-warning" data-import-warnings="">
          {parsed.warnings.map((text) => <li key={text}>{text}</li>)}
        </ul>
      )}
      {!backup && (
        <label className="zq-import-option" data-import-option="target">
          <span>{t('importExport:preview.addTo')}</span>
          <select value={target} onChange={(event) => setTarget(event.target.value)} aria-label={t('importExport:preview.addTo')}>
            {choices.map((choice) => <option key={choice.value} value={choice.value}>{choice.label}</option>)}
          </select>
          <small>{t('importExport:preview.addToHelp')}</small>
        </label>
      )}
      {source.sourceTag !== '' && option('source-tag', t('importExport:preview.sourceTagLabel', { tag: source.sourceTag }), t('importExport:preview.sourceTagHelp'), sourceTag, setSourceTag)}
      {!backup && preview.folders > 0 && option('folder-tags', t('importExport:preview.folderTags'), t('importExport:preview.folderTagsHelp'), folderTags, setFolderTags)}
      {preview.oversize > 0 && option('split', t('importExport:preview.split', { count: preview.oversize }), null, split, setSplit)}
      {preview.contactPhotos > 0 && option('photos', t('importExport:preview.photos'), t('importExport:preview.photosHelp', { count: preview.contactPhotos, size: formatFileSize(phase.photoBytes) }), photos, setPhotos)}
      {preview.hasBrowserTags && option('browser-tags', t('importExport:preview.browserTags'), t('importExport:preview.browserTagsHelp'), browserTags, setBrowserTags)}
      {backup && <RestoreNotes parsed={parsed} t={t} />}
      <p data-import-heads-up="">
        <strong>{t('importExport:preview.headsUp')}</strong> {t(headsUp)}
      </p>
      <p>{t('importExport:preview.nothingWritten')}</p>
      <h4>{t('importExport:preview.whatComesIn')}</h4>
      <ul className="zq-import-items" data-import-items="">
        {preview.first.map((item, index) => (
          <li key={index}>
            <span>{typeof item.title === 'string' && item.title.trim() !== '' ? item.title : t('importExport:preview.untitled')}</span>
            <small>
              {[...(item.folderPath?.length ? [item.folderPath.join(' / ')] : []), t('importExport:preview.tags', { count: item.tags?.length ?? 0 })].join(' · ')}
            </small>
          </li>
        ))}
      </ul>
      {preview.more > 0 && <p>{t('importExport:preview.more', { count: preview.more })}</p>}
      <div className="zq-modal-footer">
        <button type="button" className="zq-button" onClick={onBack} data-import-back="">
          {t('importExport:back')}
        </button>
        <button
          type="button"
          className="zq-button zq-button-primary"
          data-import-run=""
          onClick={() => onImport({ target: backup ? NO_FOLDER : target, sourceTag, folderTags: folderTags && !backup, split, photos, browserTags })}
        >
          {t('importExport:preview.importButton', { counts: importCounts(preview, t) })}
        </button>
      </div>
    </div>
  );
}

/**
 * The Import tab; with `restoreFile` it reads that file with the own backup's reader at once (the
 * Restore tab's path), and `onLeave` replaces going back to the picker.
 */
export function ImportTab({ onClose, onImported, restoreFile, onLeave }: {
  onClose: () => void;
  onImported: (counts: ImportedCounts, toast: string) => void;
  restoreFile?: File;
  onLeave?: () => void;
}) {
  const { t } = useTranslation(['importExport', 'importLog']);
  const [phase, setPhase] = useState<Phase>({ name: 'pick' });
  const [opened, setOpened] = useState<SourceCard | null>(null);
  const [webcal, setWebcal] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const run = useRef(0);
  useEffect(
    () => () => {
      run.current += 1;
    },
    [],
  );

  const read = async (chosen: SourceCard, file: File) => {
    const mine = ++run.current;
    let card = chosen;
    let importer = card.label;
    const current = (next: Phase) => {
      if (run.current === mine) setPhase(next);
    };
    current({ name: 'parsing', importer, status: t('importLog:reading') });
    try {
      await ensureImportLogLoaded();
      if (!card.source.restore && (await classifyFilesZip(file)) === 'backup') {
        card = backupCard();
        importer = card.label;
      }
      current({ name: 'parsing', importer, status: t('importLog:reading') });
      const converter = converterFor(card.source.id, (count) => t('importLog:madeClickable', { count }));
      if (!converter) throw new Error(t('importExport:picker.notYet'));
      const parsed = await converter(file, (status) => current({ name: 'parsing', importer, status }));
      const photoBytes = await estimatePhotoBytes(parsed.blobs ?? new Map(), fitPicture);
      current({ name: 'preview', importer, source: card.source, file: { name: file.name, size: file.size }, blob: file, parsed, photoBytes });
    } catch (error) {
      current({ name: 'error', importer, failure: readFailure(error, importer, file, t, activeLocale()) });
    }
  };

  const write = async (preview: Extract<Phase, { name: 'preview' }>, choices: Parameters<Parameters<typeof Preview>[0]['onImport']>[0]) => {
    const { importer, source, parsed } = preview;
    const mine = ++run.current;
    const current = (next: Phase) => {
      if (run.current === mine) setPhase(next);
    };
    if (source.restore) {
      const gate = restoreGate();
      if (gate !== 'open') {
        current({ name: 'error', importer, failure: { message: RESTORE_GATE_TEXT[gate], detail: null } });
        return;
      }
    }
    current({ name: 'applying', importer });
    const release = reloadLockHold();
    try {
      let target: string | null = null;
      let targetMade = false;
      if (choices.target === NEW_FOLDER) {
        const folder = findOrCreateTopFolder(source.label, openSpace());
        target = folder?.id ?? null;
        targetMade = folder?.made ?? false;
      } else if (choices.target !== NO_FOLDER && loadLocalSettings().folders.some((folder) => folder.id === choices.target)) target = choices.target;
      const outcome = await runImport(
        parsed,
        {
          target, targetMade, folderTags: choices.folderTags, browserTags: choices.browserTags, splitOversize: choices.split,
          dropContactPhotos: !choices.photos, sourceTag: choices.sourceTag && source.sourceTag !== '' ? source.sourceTag : null,
          space: source.restore ? 'personal' : openSpace(),
        },
        {
          ...(source.restore ? restoreCallbacks : libraryCallbacks),
          media: {
            start: () => current({ name: 'parsing', importer, status: t('importLog:media') }),
            progress: (status) => current({ name: 'parsing', importer, status }),
            end: () => current({ name: 'applying', importer }),
          },
        },
        runWords(t),
      );
      if (outcome.kind !== 'written') {
        current({ name: 'error', importer, failure: writeFailure(outcome, t) });
        return;
      }
      const { result, mediaError } = outcome;
      if (source.counted) recordImportUsage(source.id);
      afterImportWritten();
      if (mediaError !== null) {
        current({ name: 'error', importer, failure: writeFailure({ kind: 'media', detail: mediaError }, t) });
        return;
      }
      if (source.restore) {
        current({ name: 'parsing', importer, status: t('importExport:backupWindow.restoringMedia') });
        let restored: Awaited<ReturnType<typeof restoreDeviceBlobs>>;
        try {
          restored = await restoreDeviceBlobs(preview.blob, (status) => current({ name: 'parsing', importer, status }));
        } catch (error) {
          current({ name: 'error', importer, failure: readFailure(error, importer, preview.blob, t, activeLocale()) });
          return;
        }
        if (restored.missing.length > 0) {
          current({ name: 'error', importer, failure: { message: missingText(restored.missing, t), detail: null } });
          return;
        }
      }
      onImported(
        { imported: result.imported, skippedDuplicates: result.skippedDuplicates ?? 0, updated: result.updated ?? 0, unchanged: result.unchanged ?? 0 },
        importedToast(result, t),
      );
      onClose();
    } finally {
      release();
    }
  };

  // A downloaded calendar goes through the calendar source's converter under the card's own label.
  const readWebcal = async (file: File) => {
    const calendar = buildCards().find((card) => card.key === 'google-calendar');
    if (!calendar) return;
    setWebcal(false);
    const label = t('importExport:webcal.label');
    await read({ ...calendar, key: WEBCAL_CARD_KEY, label, source: { ...calendar.source, label } }, file);
  };

  const description = (card: SourceCard): string => (card.descKey ? t(`importExport:${card.descKey}`, { defaultValue: card.source.description }) : card.source.description);

  const started = useRef(false);
  useEffect(() => {
    if (!restoreFile || started.current) return;
    started.current = true;
    void read(backupCard(), restoreFile);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [restoreFile]);

  const backToPicker = () => {
    if (onLeave) onLeave();
    else {
      setPhase({ name: 'pick' });
      setOpened(null);
    }
  };

  const pick = () => {
    if (!input.current) return;
    input.current.value = '';
    input.current.click();
  };

  return (
    <div data-import-tab="" data-phase={phase.name}>
      <input
        ref={input}
        type="file"
        hidden
        data-import-file-input=""
        accept={opened ? chooserAccept(opened.source, platformKind) : undefined}
        onChange={(event) => {
          const file = event.target.files?.[0];
          // Cleared at once, so the same file can be picked again.
          event.target.value = '';
          if (file && opened) void read(opened, file);
        }}
      />
      {phase.name === 'pick' && !restoreFile && !opened && !webcal && <Picker onOpen={setOpened} onWebcal={() => setWebcal(true)} t={t} />}
      {phase.name === 'pick' && webcal && (
        <Suspense fallback={null}>
          <WebcalPanel t={t} onBack={() => setWebcal(false)} onFile={(file) => void readWebcal(file)} />
        </Suspense>
      )}
      {phase.name === 'pick' && opened && (
        <div data-import-opened={opened.key}>
          <h3>{opened.label}</h3>
          {description(opened) !== '' && <p>{description(opened)}</p>}
          {opened.guide && (
            <a href={`/help/import/${opened.guide}`} target="_blank" rel="noreferrer" aria-label={t('importExport:picker.guideLabel', { app: opened.label })}>
              {t('importExport:picker.guide')}
            </a>
          )}
          <div className="zq-modal-footer">
            <button type="button" className="zq-button" onClick={() => setOpened(null)}>
              {t('importExport:back')}
            </button>
            <button type="button" className="zq-button zq-button-primary" data-import-choose="" onClick={pick}>
              {t('importExport:picker.import')}
            </button>
          </div>
        </div>
      )}
      {(phase.name === 'parsing' || phase.name === 'applying') && (
        <div aria-busy="true" data-import-working="">
          <p role="status" data-import-status="">{phase.name === 'parsing' ? phase.status : t('importLog:writing')}</p>
          <div className="zq-modal-footer">
            <span>{t('importExport:working')}</span>
          </div>
        </div>
      )}
      {phase.name === 'preview' && (
        <Preview
          phase={phase}
          t={t}
          onBack={backToPicker}
          onImport={(choices) => void write(phase, choices)}
        />
      )}
      {phase.name === 'error' && (
        <div role="alert" data-import-error="">
          <h3>{t('importExport:error.heading', { importer: phase.importer })}</h3>
          <p data-import-error-message="" style={{ whiteSpace: 'pre-line' }}>{phase.failure.message}</p>
          {phase.failure.detail && <p data-import-error-detail="">{t('importExport:error.details', { detail: phase.failure.detail })}</p>}
          <div className="zq-modal-footer">
            <button type="button" className="zq-button" onClick={backToPicker} data-import-back="">
              {t('importExport:back')}
            </button>
            <button type="button" className="zq-button" onClick={onClose}>
              {t('importExport:cancel')}
            </button>
          </div>
        </div>
      )}
      <p className="zq-modal-subtitle">{t('importExport:footer.import')}</p>
    </div>
  );
}

export type DataTab = 'import' | 'export' | 'trackers';

/**
 * The data window ("Transfer"), or in its backup section the backup window: `onImported` gets the
 * counts and the toast text after a written import or restore.
 */
export function ImportModal({ onClose, onImported, initialTab = 'import', section = 'data', initialBackupTab = 'manual' }: {
  onClose: () => void;
  onImported: (counts: ImportedCounts, toast: string) => void;
  initialTab?: DataTab;
  section?: 'data' | 'backup';
  initialBackupTab?: BackupTab;
}) {
  const { t } = useTranslation('importExport');
  const [tab, setTab] = useState<DataTab>(initialTab);
  const [backupTab, setBackupTab] = useState<BackupTab>(initialBackupTab);
  if (section === 'backup') {
    return (
      <Modal onClose={onClose} title={t(backupTab === 'restore' ? 'backupWindow.restoreTitle' : 'backupWindow.title')} header="bar" closeOnBackdrop={false} className="zq-import-modal">
        <BackupTabs
          importer={(file, leave) => <ImportTab onClose={onClose} onImported={onImported} restoreFile={file} onLeave={leave} />}
          tab={backupTab}
          onTab={setBackupTab}
          onRestored={(counts, toast) => {
            onImported({ imported: counts.imported, skippedDuplicates: 0, updated: counts.updated, unchanged: counts.unchanged }, toast);
            onClose();
          }}
          onClose={onClose}
        />
      </Modal>
    );
  }
  return (
    <Modal onClose={onClose} title={t('title')} header="bar" closeOnBackdrop={false} className="zq-import-modal">
      <nav role="tablist">
        {(['import', 'export', 'trackers'] as const).map((name) => (
          <button key={name} type="button" role="tab" aria-selected={tab === name} data-tab={name} onClick={() => setTab(name)}>
            {t(`tabs.${name}`)}
          </button>
        ))}
      </nav>
      {tab === 'import' && <ImportTab onClose={onClose} onImported={onImported} />}
      {tab === 'export' && (
        <Suspense fallback={<p role="status">{t('working')}</p>}>
          <ExportTab />
        </Suspense>
      )}
      {tab === 'trackers' && (
        <Suspense fallback={<p role="status">{t('working')}</p>}>
          <TrackerExportsTab />
        </Suspense>
      )}
    </Modal>
  );
}

export default ImportModal;
