// The note pane with the rich editor: the title above the editor host, both saving through the
// editor's one editing path. Form items (vault, bookmarks, contacts, drawings) keep the read-only
// view until their own forms arrive.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NoteEditor, createNoteEditing } from '../editor';
import { hasMarkdownBody, itemTypeInfo, typeOf } from '../notes/noteRecord';
import { listHooks } from './listHooks';
import type { NotePaneProps } from './notePane';
import { ReadOnlyNote } from './ReadOnlyNote';
import { TagRow } from '../editor/TagRow';
import { updateNote } from '../notes/notesRepo';
import { QUERIES, useMediaQuery } from '../ui/mediaQuery';

const editing = createNoteEditing({ runSync: () => listHooks().requestSyncPass() });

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

  if (!hasMarkdownBody(typeOf(item))) return <ReadOnlyNote item={item} onChanged={onChanged} />;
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
          setTitle(event.target.value);
          void editing.handleTitleChange(item.id, event.target.value).then((written) => written && onChanged());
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
            void updateNote(item.id, { tags: next }).then((written) => written && onChanged());
          }}
        />
      )}
      <NoteEditor
        noteId={item.id}
        markdown={item.body}
        editing={editing}
        readOnly={readOnly}
        noteTitle={item.title}
        suggestions={suggestions}
        onOpenNoteLink={onOpenNoteLink && ((target) => onOpenNoteLink(target, item.id))}
        searchQuery={searchQuery}
        headingRequest={headingRequest}
        onSaved={(result) => result === 'saved' && onChanged()}
      />
    </article>
  );
}
