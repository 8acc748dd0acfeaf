// The related items shown beside the open item, each with the reason it was chosen.
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { NoteRecord } from '../notes/noteRecord';
import type { Folder } from '../folders/folders';
import { MeaningExtras } from '../smartConnections/MeaningExtras';
import { useMeaningVersion } from '../smartConnections/onDeviceAi';
import type { LinkIndex } from './linkIndex';
import { installedMeaningSource, isRelatedEligible, relatedNotes, type RelatedReason } from './relatedNotes';

export function reasonText(reason: RelatedReason, titleOf: (id: string) => string, t: (key: string, options?: Record<string, unknown>) => string): string {
  switch (reason.kind) {
    case 'words':
      return t('related.words', { words: reason.words.join(', ') });
    case 'linksTo':
      return t('related.linksTo', { title: titleOf(reason.via) });
    case 'linkedFrom':
      return t('related.linkedFrom', { title: titleOf(reason.via) });
    case 'tag':
      return t('related.tag', { tag: reason.tag });
    case 'meaning':
      return t('related.meaning');
  }
}

export interface RelatedPanelProps {
  item: NoteRecord;
  byId: ReadonlyMap<string, NoteRecord>;
  links: LinkIndex;
  /** Items the viewer may not see (protected, in a locked section) are never offered. */
  hidden: (item: NoteRecord) => boolean;
  indexVersion: number;
  onOpen: (id: string) => void;
  /** Folders, for the folder smart connections suggests; the tag and move actions offer its suggestions. */
  folders?: readonly Folder[];
  onAddTag?: (tag: string) => void;
  onMoveTo?: (folderId: string) => void;
}

export function RelatedPanel({ item, byId, links, hidden, indexVersion, onOpen, folders = [], onAddTag, onMoveTo }: RelatedPanelProps) {
  const { t } = useTranslation('notes');
  const meaningVersion = useMeaningVersion();
  const related = useMemo(() => {
    if (!isRelatedEligible(item)) return [];
    const visible = (id: string) => {
      const other = byId.get(id);
      return other !== undefined && isRelatedEligible(other) && !hidden(other);
    };
    return relatedNotes(item, links, visible, installedMeaningSource());
    // The index version stands for the index's contents, which change outside React.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [item, byId, links, hidden, indexVersion, meaningVersion]);
  const extras = <MeaningExtras item={item} byId={byId} folders={folders} hidden={hidden} onAddTag={onAddTag} onMoveTo={onMoveTo} />;
  if (related.length === 0) return <aside className="zq-related zq-related-extras">{extras}</aside>;
  const titleOf = (id: string) => byId.get(id)?.title.trim() || t('list.untitled');
  return (
    <aside className="zq-related" aria-label={t('related.label')}>
      <h2>{t('related.label')}</h2>
      <ul>
        {related.map((entry) => (
          <li key={entry.id}>
            <button type="button" data-related-id={entry.id} onClick={() => onOpen(entry.id)}>
              <span className="zq-related-title">{titleOf(entry.id)}</span>
              <span className="zq-related-why">{reasonText(entry.reason, titleOf, t)}</span>
            </button>
          </li>
        ))}
      </ul>
      {extras}
    </aside>
  );
}
