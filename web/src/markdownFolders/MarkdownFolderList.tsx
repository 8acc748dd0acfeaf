// The list pane of the "markdown" section: the folder's name and actions, the re-open prompt, the
// folder's tags with their counts, and one row per file.
import { FolderOpen, Plus, Trash, X } from '@phosphor-icons/react';
import { useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { MarkdownFolderState } from './useMarkdownFolder';
import './markdownFolders.css';

export function MarkdownFolderList({ state, handedName }: { state: MarkdownFolderState; handedName: string | null }) {
  const { t } = useTranslation('shell');
  const [naming, setNaming] = useState<string | null>(null);
  const [createError, setCreateError] = useState('');
  const [tag, setTag] = useState<string | null>(null);
  const { folder, prompt, progress, open } = state;

  const create = async (event: FormEvent) => {
    event.preventDefault();
    const relPath = (naming ?? '').trim();
    if (relPath === '') return;
    const failed = await state.createFile(relPath);
    setCreateError(failed ?? '');
    if (failed === null) setNaming(null);
  };

  const rows = tag === null ? state.rows : state.rows.filter((row) => row.tags.includes(tag));
  const tags = [...state.tagCounts.entries()].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));

  return (
    <section className="zq-md-list" aria-label={t('markdown.files')}>
      <header className="zq-md-head">
        <strong className="zq-md-name" title={folder?.location}>{folder ? folder.name : t('markdown.files')}</strong>
        {folder && (
          <button type="button" aria-label={t('markdown.newFile')} title={t('markdown.newFile')} onClick={() => setNaming('')}>
            <Plus aria-hidden="true" size={16} />
          </button>
        )}
        <button type="button" data-md-open-folder onClick={() => void state.chooseFolder()}>
          <FolderOpen aria-hidden="true" size={16} /> {t('markdown.openFolder')}
        </button>
        {folder && (
          <button type="button" aria-label={t('markdown.closeFolder')} title={t('markdown.closeFolder')} onClick={() => void state.closeFolder()}>
            <X aria-hidden="true" size={16} />
          </button>
        )}
      </header>
      {prompt && (
        <div className="zq-md-prompt" role="alert">
          <p>{prompt.reason === 'scope' ? t('markdown.reopenPath', { name: prompt.name }) : t('markdown.reopenHandle')}</p>
          <button type="button" data-md-reopen onClick={() => void state.acceptPrompt()}>
            {t('markdown.reopen', { name: prompt.name })}
          </button>
        </div>
      )}
      {naming !== null && (
        <form className="zq-md-new" onSubmit={(event) => void create(event)}>
          <input autoFocus aria-label={t('markdown.newFileName')} placeholder="notes/new.md" value={naming} onChange={(event) => setNaming(event.target.value)} onKeyDown={(event) => event.key === 'Escape' && setNaming(null)} />
          <button type="submit">{t('markdown.create')}</button>
          {createError !== '' && <p className="zq-md-error" role="alert">{createError}</p>}
        </form>
      )}
      {progress && progress.total > 0 && (
        <progress className="zq-md-progress" max={progress.total} value={progress.done} aria-label={t('markdown.reading', { done: progress.done, total: progress.total })} />
      )}
      {tags.length > 0 && (
        <ul className="zq-md-tags" aria-label={t('markdown.tags')}>
          {tags.map(([name, count]) => (
            <li key={name}>
              <button type="button" aria-pressed={tag === name} onClick={() => setTag(tag === name ? null : name)}>
                #{name} <span className="zq-count">{count}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {folder === null && !prompt ? (
        <p className="zq-list-empty">{handedName ?? t('markdown.noFolder')}</p>
      ) : folder !== null && rows.length === 0 ? (
        <p className="zq-list-empty">{t('markdown.empty')}</p>
      ) : (
        <ul className="zq-rows zq-md-rows">
          {rows.map((row, index) => {
            const entry = state.entries.find((each) => each.relPath === row.id) ?? state.entries[index]!;
            return (
              <li key={row.id} className="zq-row zq-md-row" aria-current={open?.entry?.relPath === row.id ? 'true' : undefined} data-md-file={row.id}>
                <button type="button" className="zq-row-text" onClick={() => void state.openEntry(entry)}>
                  <span className="zq-md-row-title">{row.title}</span>
                  {entry.dir !== '' && <span className="zq-md-row-dir">{entry.dir}</span>}
                  {row.body !== '' && <span className="zq-md-row-excerpt">{row.body.slice(0, 140)}</span>}
                </button>
                <button type="button" className="zq-md-row-trash" aria-label={t('markdown.trash')} title={t('markdown.trash')} onClick={() => void state.trash(entry)}>
                  <Trash aria-hidden="true" size={14} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {state.message !== '' && <p className="zq-md-error" role="alert">{state.message}</p>}
    </section>
  );
}
