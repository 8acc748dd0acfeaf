// The note pane with the rich editor: the title above the editor host, both saving through the
// editor's one editing path. Vault items and contacts show their forms; bookmarks and drawings keep
// the read-only view until their own forms arrive.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NoteEditor, createNoteEditing, type NoteEditorHandle } from '../editor';
// The notes view loads this chunk when idle and warms the editor with it (see warmUp.ts).
export { warmEditor } from '../editor/warmUp';
import { reloadOpenEditors, saveOpenEditors } from '../editor/NoteEditor';
import { capTitle } from '../editor/noteEditing';
import { hasMarkdownBody, itemTypeInfo, typeOf } from '../notes/noteRecord';
import { installListHooks, listHooks } from './listHooks';
import { layerSnapshot } from '../account/signInLayer';
import { accountVersions, versionsStayHere } from '../app/signInProvider';
import { lastPassStartedAt } from '../sync/useSync';
import { patchLocal } from './localList';
import { fillEditorSlots } from '../editor/editorSlots';
import { invoke } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { NoteTools } from './NoteTools';
import type { NotePaneProps } from './notePane';
import { ReadOnlyNote } from './ReadOnlyNote';
import { isFormType } from '../vault/formAdapters';
import { VaultForm } from '../vault/VaultForm';
import { TagRow } from '../editor/TagRow';
import { QUERIES, useMediaQuery } from '../ui/mediaQuery';

const editing = createNoteEditing({
  runSync: () => listHooks().requestSyncPass(),
  lastSyncAt: lastPassStartedAt,
  patchLocal,
  versionStore: accountVersions,
  isLocalOnly: versionsStayHere,
  // A signed-in account whose keys were dropped (the app is locked); no account has no key to drop.
  accountKeyIsZero: () => {
    const key = layerSnapshot().account?.encryptionKey;
    return key !== undefined && key.every((byte) => byte === 0);
  },
  onVersionsRefused: (noteId) => console.warn('[versions] the service keeps no versions for this account; kept on this device:', noteId),
});
installListHooks({
  reloadOpenItem: (id) => void reloadOpenEditors(id),
  hasBufferedTyping: (id) => editing.hasBufferedTyping(id),
  flushEditingBody: (id) => editing.flushEditingBody(id),
  saveOpenEditors,
  recordEdit: (id, before, body) => void editing.recordEdit(id, before, body),
});
// Pasted pictures ask the host for the clipboard's pictures and for AVIF decoding.
if (inNativeShell) fillEditorSlots({ hostInvoke: (command, args) => invoke(command, args) });

export function EditorPane({ item, onChanged, suggestions, onOpenNoteLink, searchQuery, headingRequest }: NotePaneProps) {
  const { t } = useTranslation('notes');
  const [title, setTitle] = useState(item.title);
  // A title changed elsewhere (a sync, another tab) shows up unless the field is being edited.
  const [editingTitle, setEditingTitle] = useState(false);
  useEffect(() => {
    if (!editingTitle) setTitle(item.title);
  }, [item.title, editingTitle]);
  // Tags show as soon as they are added; the stored item catches up when the list refreshes.
  const [tags, setTags] = useState(item.tags ?? []);
  useEffect(() => setTags(item.tags ?? []), [item.tags]);
  const touch = useMediaQuery(QUERIES.noHover);
  const handle = useRef<NoteEditorHandle | null>(null);
  // What the size meter measures: the body as the editor last wrote it out.
  const [body, setBody] = useState(() => editing.bodyToLoad(item));
  useEffect(() => setBody(editing.bodyToLoad(item)), [item]);

  if (!hasMarkdownBody(typeOf(item))) {
    return isFormType(typeOf(item)) ? <VaultForm item={item} onChanged={onChanged} /> : <ReadOnlyNote item={item} onChanged={onChanged} />;
  }
  const readOnly = item.locked === 1;
  return (
    <article className="zq-note-edit" data-note-id={item.id}>
      <input
        className="zq-note-title"
        aria-label={t('pane.title')}
        placeholder={t(itemTypeInfo(typeOf(item)).titleKey)}
        value={title}
        readOnly={readOnly}
        onFocus={() => {
          setEditingTitle(true);
          editing.handleTitleFocus(item.id, item.title);
        }}
        onChange={(event) => {
          const typed = capTitle(event.target.value);
          setTitle(typed);
          void editing.handleTitleChange(item.id, typed).then((written) => written && onChanged());
        }}
        onBlur={(event) => {
          setEditingTitle(false);
          void editing.handleTitleBlur(item.id, event.target.value).then((changed) => changed > 0 && onChanged());
        }}
      />
      {item.trashed === 1 ? null : (
        <TagRow
          tags={tags}
          knownTags={suggestions?.knownTags ?? (() => [])}
          readOnly={readOnly}
          touch={touch}
          onChange={(next) => {
            setTags(next);
            void editing.handleTagsChange(item.id, next).then((written) => written && onChanged());
          }}
        />
      )}
      <NoteEditor
        ref={handle}
        noteId={item.id}
        markdown={editing.bodyToLoad(item)}
        editing={editing}
        readOnly={readOnly}
        noteTitle={item.title}
        suggestions={suggestions}
        onOpenNoteLink={onOpenNoteLink && ((target) => onOpenNoteLink(target, item.id))}
        searchQuery={searchQuery}
        headingRequest={headingRequest}
        onChange={setBody}
        onSaved={(result) => result === 'saved' && onChanged()}
      />
      <NoteTools item={item} body={body} handle={handle} editing={editing} readOnly={readOnly || item.trashed === 1} onChanged={onChanged} />
    </article>
  );
}
