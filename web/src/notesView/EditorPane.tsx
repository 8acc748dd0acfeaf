// The note pane with the rich editor: the title above the editor host, both saving through the
// editor's one editing path. Vault items and contacts show their forms, drawings their canvas (a
// chunk of its own with the drawing library), canvases and doodles their editors; bookmarks keep the
// read-only view until their own forms arrive.
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NoteEditor, createNoteEditing, type NoteEditorHandle } from '../editor';
// The notes view loads this chunk when idle and warms the editor with it (see warmUp.ts).
export { warmEditor } from '../editor/warmUp';
import { reloadOpenEditors, saveOpenEditors } from '../editor/NoteEditor';
import { capTitle } from '../editor/noteEditing';
import { hasMarkdownBody, itemTypeInfo, typeOf, type NoteRecord } from '../notes/noteRecord';
import { installListHooks, listHooks } from './listHooks';
import { layerSnapshot } from '../account/signInLayer';
import { accountVersions, versionsStayHere } from '../app/accountVersions';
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
import { setTaskChip } from '../editor/slashCommands';
import type { SlashHooks, TaskChipRequest } from '../editor/slashInsertItems';
import { TaskReminderPopover } from '../calendar/TaskReminderPopover';
import { loadLocalSettings } from '../settings/settingsStore';
import { intlLocale } from '../i18n/locales';
import type { TemplatePrompt } from '../templates/templateEngine';
import { templateBodyFor, templatePromptsOf } from '../templates/templateItems';
import { TaskPriorityPopover } from './TaskPriorityPopover';
import { TemplatePicker } from './TemplatePicker';
import { TemplatePrompts } from './TemplatePrompts';
import { TrackerDayView } from '../trackers/TrackerDayView';
import { DoodleItem } from '../doodles/DoodleItem';
import { CanvasItem } from '../canvases/CanvasItem';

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

const DrawingItem = lazy(() => import('../drawings/DrawingItem'));

export function EditorPane({ item, onChanged, suggestions, onOpenNoteLink, searchQuery, headingRequest, templates }: NotePaneProps) {
  const { t, i18n } = useTranslation('notes');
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
  // The task-line popovers and the template picker the slash menu opens.
  const [chipRequest, setChipRequest] = useState<TaskChipRequest | null>(null);
  const [picking, setPicking] = useState(false);
  // The slash menu keeps the hooks it was given; they read the latest note and templates from here.
  const latest = useRef({ item, templates, locale: intlLocale(i18n.language) });
  latest.current = { item, templates, locale: intlLocale(i18n.language) };
  const fillTemplate = (template: NoteRecord, answers?: Record<string, string>) =>
    templateBodyFor(template, latest.current.item, { locale: latest.current.locale, referenceDate: new Date(), ...(answers ? { answers } : {}) });
  // A template with questions asks them first; a cancelled one answers null and nothing is inserted.
  const [asking, setAsking] = useState<{ template: NoteRecord; prompts: TemplatePrompt[]; done: (markdown: string | null) => void } | null>(null);
  const askAndFill = (template: NoteRecord): Promise<string | null> => {
    const prompts = templatePromptsOf(template);
    if (prompts.length === 0) return Promise.resolve(fillTemplate(template));
    return new Promise((done) => setAsking({ template, prompts, done }));
  };
  const insertMarkdown = (markdown: string | null) => {
    const editor = handle.current?.getEditor();
    if (markdown !== null && editor && !editor.isDestroyed) editor.chain().focus().insertContent(markdown, { parseOptions: { preserveWhitespace: false } }).run();
  };
  const slashHooks = useRef<SlashHooks>({
    openTaskChip: setChipRequest,
    templates: () => (latest.current.templates?.() ?? []).map((template) => ({ id: template.id, title: template.title })),
    templateBody: (id) => {
      const template = latest.current.templates?.().find((candidate) => candidate.id === id);
      return template ? askAndFill(template) : null;
    },
    pickTemplate: () => setPicking(true),
  }).current;
  const setChip = (token: string | null) => {
    const editor = handle.current?.getEditor();
    if (editor && chipRequest) setTaskChip(editor, chipRequest.itemPos, chipRequest.kind, token);
    setChipRequest(null);
  };
  // What the size meter measures: the body as the editor last wrote it out.
  const [body, setBody] = useState(() => editing.bodyToLoad(item));
  useEffect(() => setBody(editing.bodyToLoad(item)), [item]);

  if (typeOf(item) === 'drawing') {
    return (
      <Suspense fallback={<p role="status">{t('pane.loadingDrawing')}</p>}>
        <DrawingItem key={item.id} item={item} onChanged={onChanged} onOpenNoteLink={onOpenNoteLink} />
      </Suspense>
    );
  }
  if (typeOf(item) === 'canvas') {
    return <CanvasItem key={item.id} item={item} onChanged={onChanged} suggestions={suggestions} onOpenNoteLink={onOpenNoteLink} />;
  }
  if (!hasMarkdownBody(typeOf(item))) {
    if (typeOf(item) === 'doodle') return <DoodleItem key={item.id} item={item} onChanged={onChanged} />;
    return isFormType(typeOf(item)) ? <VaultForm item={item} onChanged={onChanged} scheduleSync={editing.scheduleSync} /> : <ReadOnlyNote item={item} onChanged={onChanged} />;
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
      {typeOf(item) === 'journal' && item.trashed !== 1 && <TrackerDayView item={item} readOnly={readOnly} onChanged={onChanged} />}
      <NoteEditor
        ref={handle}
        className="zq-editor-topgapped"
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
        slashHooks={slashHooks}
      />
      {chipRequest?.kind === 'reminder' && (
        <TaskReminderPopover current={chipRequest.current} defaultTime={loadLocalSettings().calendar.alertAllDay?.at} onClose={() => setChipRequest(null)} onSave={setChip} />
      )}
      {chipRequest?.kind === 'priority' && <TaskPriorityPopover current={chipRequest.current} onClose={() => setChipRequest(null)} onSave={setChip} />}
      {picking && (
        <TemplatePicker
          templates={templates?.() ?? []}
          onClose={() => setPicking(false)}
          onPick={(template) => {
            setPicking(false);
            void askAndFill(template).then(insertMarkdown);
          }}
        />
      )}
      {asking && (
        <TemplatePrompts
          title={asking.template.title}
          prompts={asking.prompts}
          onCancel={() => {
            setAsking(null);
            asking.done(null);
            handle.current?.getEditor()?.commands.focus();
          }}
          onAnswer={(answers) => {
            setAsking(null);
            asking.done(fillTemplate(asking.template, answers));
          }}
        />
      )}
      <NoteTools item={item} body={body} handle={handle} editing={editing} readOnly={readOnly || item.trashed === 1} onChanged={onChanged} />
    </article>
  );
}
