// The middle pane: search, sort and display mode above the rows, the bulk bar while selecting,
// and the trash confirmation.
import { ITEMS_DRAG_TYPE } from '../calendar/calendarLayout';
import { ArrowDown, ArrowUp, Export, Lock, MagnifyingGlass, Password, QrCode, Rows, SquaresFour, Star } from '@phosphor-icons/react';
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { getI18n, useTranslation } from 'react-i18next';
import { ensureCanvasLoaded, ensureVaultLoaded } from '../i18n';
import type { Folder } from '../folders/folders';
import { itemTypeInfo, ViewItemTypes, type ItemType, type NoteRecord } from '../notes/noteRecord';
import { getNote } from '../notes/notesRepo';
import { selectionPdfAction, selectionRequestFor } from '../pdf/editor/fileItems';
import { requestPdfEdit } from '../pdf/editor/pdfEditRequest';
import type { ListPrefs, SortField } from '../settings/listPrefs';
import { SearchField } from '../ui/SearchField';
import { Highlighted } from './Highlighted';
import { formatByteSize } from './pendingOpens';
import { openItem } from './ReplacedCopyList';
import { itemStoredSize, itemSubtitle } from './itemText';
import { ContactAvatar } from '../vault/ContactAvatar';
import { contactDisplayName, parseContactBody } from '../vault/contactBody';
import type { ViewMode } from './paneState';
import type { ListSelection } from './useListSelection';
import { VEDUD_SHORTCUT_LABEL } from './VedudIcon';

export interface ItemRow {
  item: NoteRecord;
  terms: string[];
  snippets: string[];
  /** Behind the shut PIN: the title shows, nothing of the content. */
  concealed?: boolean;
}

export interface ItemListProps {
  rows: readonly ItemRow[];
  query: string;
  onQuery(query: string): void;
  prefs: ListPrefs;
  onSort(field: SortField, dir: 'asc' | 'desc'): void;
  viewMode: ViewMode;
  onViewMode(mode: ViewMode): void;
  section: string;
  openId: string | null;
  selection: ListSelection;
  folders: readonly Folder[];
  /** Creates an item; in the vault the type chosen from its menu. */
  onNew(type?: ItemType): void;
  /** Creates an item of the drawings view from its kind menu: a canvas of a kind, or a drawing. */
  onNewDrawingsKind?(kind: NewDrawingsKind): void;
  /** Opens the clip window (the New menu's "web" group, in the bookmarks). */
  onClipPage?(): void;
  /** "Save as note" jobs running for bookmarks, and what the last one had to say, by bookmark id. */
  clipJobs?: ReadonlyMap<string, { step: 'page' | 'pictures'; done: number; total: number }>;
  clipNotices?: ReadonlyMap<string, { text: string }>;
  /** Opens the quick switcher. */
  onQuickSwitcher?(): void;
  onStatus(message: string): void;
  onRowMenu(item: NoteRecord, point: { x: number; y: number }): void;
  /** Draws the next page of rows; null when every row is drawn. */
  more: (() => void) | null;
  /** Whether an item sits behind a PIN that is not open now; such logins are listed, never read. */
  isNoteLocked?(item: NoteRecord): boolean;
}

// The generator's dialog loads with its first opening, not with the list.
import { CanvasKindMenu, type NewDrawingsKind } from '../canvases/CanvasKindMenu';
import { canvasSummary } from '../canvases/canvasSummary';

const GeneratorDialog = lazy(() => import('../passwordGenerator/GeneratorDialog').then((module) => ({ default: module.GeneratorDialog })));
// So does the reader of 2FA QR pictures, with the QR library it pulls in.
const TotpQrIntake = lazy(() => import('../vault/TotpQrIntake').then((module) => ({ default: module.TotpQrIntake })));
const notGated = () => false;

/** Writes the selected contacts (all shown ones when none is selected) to a .vcf file; answers the saved path. */
async function exportContacts(items: readonly NoteRecord[], selectedIds: readonly string[]): Promise<string | null> {
  const chosen = new Set(selectedIds);
  const ids = items.filter((item) => item.type === 'contact' && (chosen.size === 0 || chosen.has(item.id))).map((item) => item.id);
  // The rows may trail a form's last write; the stored items are what is exported.
  const contacts = (await Promise.all(ids.map((id) => getNote(id)))).filter((item): item is NoteRecord => item !== undefined && item.deleted !== 1);
  if (contacts.length === 0) return null;
  const [{ buildVcardFile, vcardPhoto }, { saveFile }, { editorMedia }] = await Promise.all([import('../vault/vcard'), import('../backup/saveFileNative'), import('../editor/mediaStore'), ensureVaultLoaded()]);
  // Yes/no answers of custom sections are written in the user's language.
  const words = { yes: getI18n().t('vault:custom.yes'), no: getI18n().t('vault:custom.no') };
  const photos = await Promise.all(contacts.map((contact) => vcardPhoto(contact.body, async (uuid) => {
    const picture = await editorMedia().loadPicture(uuid);
    return picture ? new Uint8Array(await picture.arrayBuffer()) : null;
  })));
  const result = await saveFile(new Blob([buildVcardFile(contacts, words, photos)], { type: 'text/vcard' }), 'contacts.vcf', { mime: 'text/vcard' });
  return result.ok && result.path ? result.path : null;
}

/** What a bookmark's running "Save as note" is doing, or null when none runs. */
function clipJobText(job: { step: 'page' | 'pictures'; done: number; total: number } | undefined, t: (key: string, values?: Record<string, unknown>) => string): string | null {
  if (!job) return null;
  return job.step === 'page' ? t('clip.downloading') : t('clip.downloadingPictures', { done: job.done, total: job.total });
}

const SORT_FIELDS: readonly SortField[] = ['modified', 'created', 'title', 'size'];

export function ItemList(props: ItemListProps) {
  const { t } = useTranslation('notes');
  const { selection, rows, section } = props;
  const [tagDraft, setTagDraft] = useState('');
  const [vaultMenu, setVaultMenu] = useState(false);
  const [webMenu, setWebMenu] = useState(false);
  const webGroup = section === 'bookmarks' && props.onClipPage !== undefined;
  const [kindMenu, setKindMenu] = useState(false);
  // Canvas rows name their kind in the canvas texts, which load with the drawings view.
  const { t: canvasWords } = useTranslation('canvas');
  const [canvasWordsReady, setCanvasWordsReady] = useState(false);
  useEffect(() => {
    if (section !== 'drawings') return undefined;
    let current = true;
    void ensureCanvasLoaded().then(() => current && setCanvasWordsReady(true), () => undefined);
    return () => { current = false; };
  }, [section]);
  const kindGroup = section === 'drawings' && props.onNewDrawingsKind !== undefined;
  const [generatorOpen, setGeneratorOpen] = useState(false);
  const [totpPicture, setTotpPicture] = useState<Blob | null>(null);
  const totpInput = useRef<HTMLInputElement>(null);
  // In the vault, a picture pasted outside any text field is read as a 2FA QR code too.
  useEffect(() => {
    if (section !== 'vault') return undefined;
    const pasted = (event: ClipboardEvent) => {
      const target = event.target;
      if (target instanceof HTMLElement && (target.isContentEditable || target.closest('input, textarea, select, [contenteditable="true"]'))) return;
      const picture = [...(event.clipboardData?.files ?? [])].find((file) => file.type.startsWith('image/'));
      if (!picture) return;
      event.preventDefault();
      setTotpPicture(picture);
    };
    document.addEventListener('paste', pasted);
    return () => document.removeEventListener('paste', pasted);
  }, [section]);
  const inTrash = section === 'trash';
  const grid = props.viewMode === 'grid';
  const report = (result: unknown, doneKey: string) => {
    if (result && typeof result === 'object' && 'refused' in result) props.onStatus(t(result.refused === 'pin' ? 'bulk.pinRefused' : 'bulk.unavailable'));
    else if (result && typeof result === 'object' && 'done' in result) {
      const { done, skipped } = result as { done: number; skipped: number };
      props.onStatus(skipped > 0 ? t('bulk.doneSkipped', { count: done, skipped }) : t(doneKey, { count: done }));
    }
  };
  // Merging or bundling needs every selected item drawn in the list, so nothing chosen is left out unseen.
  const selectedItems = rows.filter((row) => selection.selectedIds.includes(row.item.id)).map((row) => row.item);
  const pdfAction = selectedItems.length === selection.selectedIds.length ? selectionPdfAction(selectedItems) : null;
  const handOverPdfRequest = () => {
    const request = selectionRequestFor(selectedItems);
    if (request && requestPdfEdit(request)) selection.clearSelection();
  };

  return (
    <section className="zq-list" aria-label={t('list.label')}>
      <div className="zq-list-head">
        <SearchField value={props.query} onChange={props.onQuery} placeholder={t('list.search')} />
        <div className="zq-list-tools">
          <label>
            <span className="zq-visually-hidden">{t('list.sortBy')}</span>
            <select
              aria-label={t('list.sortBy')}
              value={props.prefs.sortField}
              onChange={(event) => props.onSort(event.target.value as SortField, props.prefs.sortDir)}
            >
              {SORT_FIELDS.map((field) => (
                <option key={field} value={field}>
                  {t(`list.sort.${field}`)}
                </option>
              ))}
            </select>
          </label>
          <button
            type="button"
            aria-label={t('list.direction')}
            data-dir={props.prefs.sortDir}
            onClick={() => props.onSort(props.prefs.sortField, props.prefs.sortDir === 'asc' ? 'desc' : 'asc')}
          >
            {props.prefs.sortDir === 'asc' ? <ArrowUp aria-hidden="true" size={14} /> : <ArrowDown aria-hidden="true" size={14} />}
          </button>
          <button type="button" aria-label={t('list.viewMode')} aria-pressed={grid} onClick={() => props.onViewMode(grid ? 'list' : 'grid')}>
            {grid ? <Rows aria-hidden="true" size={14} /> : <SquaresFour aria-hidden="true" size={14} />}
          </button>
          {props.onQuickSwitcher ? (
            <button type="button" className="zq-quick-switcher-open" aria-label={t('quickSwitcher.openButton')} title={`${t('quickSwitcher.openButton')} · ${VEDUD_SHORTCUT_LABEL}`} onClick={props.onQuickSwitcher}>
              <MagnifyingGlass aria-hidden="true" size={14} />
            </button>
          ) : null}
          {section === 'contacts' && rows.length > 0 && (
            <button type="button" aria-label={t('vaultNew.exportVcard')} title={t('vaultNew.exportVcard')}
              onClick={() => void exportContacts(rows.map((row) => row.item), selection.selectedIds).then((done) => done && props.onStatus(done))}>
              <Export aria-hidden="true" size={14} />
            </button>
          )}
          {section === 'vault' && (
            <button type="button" aria-label={t('vaultNew.generator')} title={t('vaultNew.generator')} onClick={() => setGeneratorOpen(true)}>
              <Password aria-hidden="true" size={14} />
            </button>
          )}
          {section === 'vault' && (
            <>
              <button type="button" data-totp-qr-upload aria-label={t('vaultNew.uploadTotpQr')} title={t('vaultNew.uploadTotpQr')} onClick={() => totpInput.current?.click()}>
                <QrCode aria-hidden="true" size={14} />
              </button>
              <input ref={totpInput} type="file" accept="image/*" hidden data-totp-qr-file
                onChange={(event) => {
                  const file = event.target.files?.[0];
                  // The same picture can be picked again after the dialog closes.
                  event.target.value = '';
                  if (file) setTotpPicture(file);
                }} />
            </>
          )}
          {!inTrash && section !== 'markdown' && (
            <button type="button" className="zq-primary" data-new-item aria-haspopup={section === 'vault' || webGroup || kindGroup ? 'menu' : undefined}
              aria-expanded={section === 'vault' ? vaultMenu : webGroup ? webMenu : kindGroup ? kindMenu : undefined}
              onClick={() => (section === 'vault' ? setVaultMenu(!vaultMenu) : webGroup ? setWebMenu(!webMenu) : kindGroup ? setKindMenu(!kindMenu) : props.onNew())}>
              {t('list.new')}
            </button>
          )}
          {webGroup && webMenu && (
            <div role="menu" className="zq-new-vault-menu" data-new-group="web" aria-label={t('newMenu.web')}>
              <button type="button" role="menuitem" data-type="link" onClick={() => { setWebMenu(false); props.onNew(); }}>
                {t('newMenu.bookmark')}
              </button>
              <button type="button" role="menuitem" data-new-clip onClick={() => { setWebMenu(false); props.onClipPage?.(); }}>
                {t('newMenu.webPage')}
              </button>
            </div>
          )}
          {kindGroup && kindMenu && <CanvasKindMenu onPick={(kind) => { setKindMenu(false); props.onNewDrawingsKind?.(kind); }} />}
          {section === 'vault' && vaultMenu && (
            <div role="menu" className="zq-new-vault-menu">
              {ViewItemTypes.vault.map((type) => (
                <button key={type} type="button" role="menuitem" data-type={type} onClick={() => { setVaultMenu(false); props.onNew(type); }}>
                  {t(itemTypeInfo(type).labelKey)}
                </button>
              ))}
            </div>
          )}
          {generatorOpen && (
            <Suspense fallback={null}>
              <GeneratorDialog tab="password" onClose={() => setGeneratorOpen(false)} />
            </Suspense>
          )}
          {totpPicture && (
            <Suspense fallback={null}>
              <TotpQrIntake picture={totpPicture} isNoteLocked={props.isNoteLocked ?? notGated} onSaved={openItem} onClose={() => setTotpPicture(null)} />
            </Suspense>
          )}
        </div>
      </div>

      {selection.selectionMode && (
        <div className="zq-bulk" role="toolbar" aria-label={t('bulk.label')}>
          <span className="zq-bulk-count">{t('bulk.selected', { count: selection.selectedIds.length })}</span>
          <button type="button" onClick={selection.selectAllVisible}>{t('bulk.selectAll')}</button>
          <button type="button" onClick={selection.clearSelection}>{t('bulk.clear')}</button>
          {inTrash ? (
            <>
              <button type="button" onClick={() => void selection.handleBulkRestore().then((count) => report({ done: count, skipped: 0 }, 'bulk.restored'))}>
                {t('bulk.restore')}
              </button>
              <button type="button" className="zq-danger" onClick={selection.requestBulkDelete}>{t('bulk.deleteForever')}</button>
            </>
          ) : (
            <>
              <button type="button" onClick={() => void selection.handleBulkFavorite()}>
                {t(selection.selectionAllStarred ? 'bulk.unstar' : 'bulk.star')}
              </button>
              <button type="button" onClick={() => void selection.handleBulkArchive()}>
                {t(selection.selectionAllArchived ? 'bulk.unarchive' : 'bulk.archive')}
              </button>
              <button type="button" onClick={() => void selection.handleBulkSetLocked(!selection.selectionAllLocked)}>
                {t(selection.selectionAllLocked ? 'bulk.unlock' : 'bulk.lock')}
              </button>
              <button type="button" onClick={() => void selection.handleBulkDuplicate().then((count) => report({ done: count, skipped: 0 }, 'bulk.duplicated'))}>
                {t('bulk.duplicate')}
              </button>
              <form
                className="zq-bulk-tag"
                onSubmit={(event) => {
                  event.preventDefault();
                  const tag = tagDraft.trim().replace(/^#+/, '');
                  if (tag === '') return;
                  void selection.handleBulkAddTag(tag).then((count) => report({ done: count, skipped: 0 }, 'bulk.tagged'));
                  setTagDraft('');
                }}
              >
                <input aria-label={t('bulk.tagName')} placeholder={t('bulk.tagName')} value={tagDraft} onChange={(event) => setTagDraft(event.target.value)} />
                <button type="submit">{t('bulk.addTag')}</button>
                <button
                  type="button"
                  onClick={() => {
                    const tag = tagDraft.trim().replace(/^#+/, '');
                    if (tag === '') return;
                    void selection.handleRemoveTagFrom(selection.selectedIds, tag).then((result) => report({ done: result.count, skipped: 0 }, 'bulk.untagged'));
                    setTagDraft('');
                  }}
                >
                  {t('bulk.removeTag')}
                </button>
              </form>
              {props.folders.length > 0 && (
                <select
                  aria-label={t('bulk.moveTo')}
                  value=""
                  onChange={(event) => {
                    const target = event.target.value === '__none__' ? null : event.target.value;
                    void selection.handleMoveTo(target).then((count) => report({ done: count, skipped: 0 }, 'bulk.moved'));
                  }}
                >
                  <option value="" disabled>
                    {t('bulk.moveTo')}
                  </option>
                  <option value="__none__">{t('bulk.noFolder')}</option>
                  {props.folders.map((folder) => (
                    <option key={folder.id} value={folder.id}>
                      {folder.name}
                    </option>
                  ))}
                </select>
              )}
              {/* The archives report their own progress and end; only a refusal is told here. */}
              <button type="button" data-bulk-export="markdown" onClick={() => void selection.handleBulkExport().then((result) => 'refused' in result && report(result, ''))}>
                {t('bulk.exportMarkdown')}
              </button>
              <button type="button" data-bulk-export="html" onClick={() => void selection.handleBulkExportHtml().then((result) => 'refused' in result && report(result, ''))}>
                {t('bulk.exportHtml')}
              </button>
              <button type="button" data-bulk-export="docx" onClick={() => void selection.handleBulkExportDocx().then((result) => 'refused' in result && report(result, ''))}>
                {t('bulk.exportDocx')}
              </button>
              {pdfAction === 'merge' && (
                <button type="button" data-bulk-pdf="merge" onClick={handOverPdfRequest}>
                  {t('bulk.mergePdf')}
                </button>
              )}
              {pdfAction === 'imagesToPdf' && (
                <button type="button" data-bulk-pdf="make" onClick={handOverPdfRequest}>
                  {t('bulk.makePdf')}
                </button>
              )}
              <button type="button" className="zq-danger" onClick={() => void selection.requestBulkTrash().then((result) => report(result, 'bulk.trashed'))}>
                {t('bulk.trash')}
              </button>
            </>
          )}
        </div>
      )}

      {rows.length === 0 ? (
        <p className="zq-list-empty">{props.query.trim() !== '' ? t('list.noMatches') : t('list.empty')}</p>
      ) : (
        <ul className={grid ? 'zq-rows zq-rows-grid' : 'zq-rows'} aria-multiselectable="true" role="listbox" aria-label={t('list.items')}>
          {rows.map(({ item, terms, snippets, concealed }) => {
            const selected = selection.selectedIds.includes(item.id);
            const subtitle = props.prefs.showPreview && !concealed ? itemSubtitle(item, props.prefs.longPreview || grid, (key) => t(key)) : '';
            const summary = item.type === 'canvas' && canvasWordsReady && !concealed ? canvasSummary(item.body) : null;
            // A concealed contact shows its title only, so its avatar is drawn from the title alone.
            const contact = item.type === 'contact' ? parseContactBody(concealed ? '' : item.body) : null;
            const contactName = contact ? contactDisplayName(item.title, contact) : '';
            const title = item.title.trim() !== '' ? item.title : contactName !== '' ? contactName : t('list.untitled');
            return (
              <li
                key={item.id}
                role="option"
                aria-selected={selected}
                aria-current={item.id === props.openId ? 'true' : undefined}
                data-item-id={item.id}
                className="zq-row"
                tabIndex={0}
                draggable
                onDragStart={(event) => {
                  // Rows dragged onto the calendar are scheduled on the day they land on.
                  const ids = selected ? selection.selectedIds : [item.id];
                  event.dataTransfer.setData(ITEMS_DRAG_TYPE, JSON.stringify(ids));
                  event.dataTransfer.effectAllowed = 'move';
                }}
                onClick={(event) => selection.handleRowClick(item.id, event)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' || event.key === ' ') {
                    event.preventDefault();
                    selection.handleRowClick(item.id, event);
                  }
                }}
                onTouchStart={() => selection.beginLongPress(item.id)}
                onTouchEnd={selection.cancelLongPress}
                onTouchMove={selection.cancelLongPress}
                onContextMenu={(event) => {
                  event.preventDefault();
                  props.onRowMenu(item, { x: event.clientX, y: event.clientY });
                }}
              >
                <input
                  type="checkbox"
                  className="zq-row-check"
                  aria-label={t('list.select')}
                  checked={selected}
                  onClick={(event) => event.stopPropagation()}
                  onChange={() => selection.toggleSelected(item.id)}
                />
                {contact && <ContactAvatar contact={contact} name={contactName} />}
                <div className="zq-row-text">
                  <span className="zq-row-title">
                    {item.starred === 1 && <Star className="zq-row-mark" size={12} weight="fill" aria-label={t('list.starred')} />}
                    {item.locked === 1 && <Lock className="zq-row-mark" size={12} aria-label={t('list.locked')} />}
                    <Highlighted text={title} terms={terms} />
                  </span>
                  {summary && (
                    <span className="zq-row-subtitle" data-canvas-summary>
                      {`${canvasWords(`kinds.${summary.kind}`)} · ${canvasWords(`summary.${summary.unit}`, { count: summary.count })}`}
                    </span>
                  )}
                  {subtitle !== '' && (
                    <span className="zq-row-subtitle">
                      <Highlighted text={subtitle} terms={terms} />
                    </span>
                  )}
                  {(props.clipJobs?.has(item.id) || props.clipNotices?.has(item.id)) && (
                    <span className="zq-row-subtitle" data-clip-job={item.id} role="status">
                      {clipJobText(props.clipJobs?.get(item.id), t) ?? props.clipNotices?.get(item.id)?.text}
                    </span>
                  )}
                  {snippets.length > 0 && (
                    <span className="zq-row-snippets">
                      {snippets.map((snippet) => (
                        <mark key={snippet}>{snippet}</mark>
                      ))}
                    </span>
                  )}
                  <span className="zq-row-meta">
                    {props.prefs.showTags && item.tags.map((tag) => <span key={tag} className="zq-row-tag">#{tag}</span>)}
                    {props.prefs.sortField === 'size' && <span className="zq-row-size">{formatByteSize(itemStoredSize(item))}</span>}
                  </span>
                </div>
              </li>
            );
          })}
          {props.more && (
            <li className="zq-row-more">
              <button type="button" onClick={props.more}>
                {t('list.more')}
              </button>
            </li>
          )}
        </ul>
      )}

      {selection.bulkTrashPending && (
        <div className="zq-confirm" role="alertdialog" aria-label={t('bulk.confirmTrashTitle')}>
          <p>{t('bulk.confirmTrash', { count: selection.bulkTrashPending.ids.length })}</p>
          {selection.bulkTrashPending.skipped > 0 && <p>{t('bulk.lockedSkipped', { count: selection.bulkTrashPending.skipped })}</p>}
          <button type="button" className="zq-danger" onClick={() => void selection.executeBulkTrash().then((result) => report(result, 'bulk.trashed'))}>
            {t('bulk.trash')}
          </button>
          <button type="button" onClick={() => void selection.executeBulkDeleteForever().then((result) => report(result, 'bulk.deleted'))}>
            {t('bulk.deleteForever')}
          </button>
          <button type="button" onClick={selection.dismissBulkTrash}>{t('bulk.cancel')}</button>
        </div>
      )}
      {selection.bulkDeletePending && (
        <div className="zq-confirm" role="alertdialog" aria-label={t('bulk.confirmDeleteTitle')}>
          <p>{t('bulk.confirmDelete', { count: selection.bulkDeletePending.length })}</p>
          <button type="button" className="zq-danger" onClick={() => void selection.executeBulkDelete().then((result) => report(result, 'bulk.deleted'))}>
            {t('bulk.deleteForever')}
          </button>
          <button type="button" onClick={selection.dismissBulkDelete}>{t('bulk.cancel')}</button>
        </div>
      )}
    </section>
  );
}
