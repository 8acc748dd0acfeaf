// What smart connections adds to the related-notes panel: the offer to turn it on while it is off,
// and, while it is on, the tags and the folder that the note's meaning neighbours share.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { demoMode } from '../core/demoMode';
import type { Folder } from '../folders/folders';
import { isRelatedEligible, RELATED } from '../graph/relatedNotes';
import { ensureSmartConnectionsLoaded } from '../i18n';
import { useTextsLoaded } from '../i18n/useTextsLoaded';
import type { NoteRecord } from '../notes/noteRecord';
import { pluginState, usePluginStateVersion } from '../plugins/pluginState';
import { openSettings } from '../settings/window/settingsRequests';
import { mergedTags } from '../syntax/inlineTags';
import { declineOffer, MEANING_PLUGIN, meaningModule, offerDeclined, suggestionsOn, undoDeclineOffer, useMeaningVersion } from './onDeviceAi';
import { suggestFolder, suggestTags } from './smartSuggest';
import './smartConnections.css';

const NOTICE_MS = 6_000;

export interface MeaningExtrasProps {
  item: NoteRecord;
  byId: ReadonlyMap<string, NoteRecord>;
  folders: readonly Folder[];
  hidden: (item: NoteRecord) => boolean;
  onAddTag?: (tag: string) => void;
  onMoveTo?: (folderId: string) => void;
  demo?: boolean;
}

export function MeaningExtras({ item, byId, folders, hidden, onAddTag, onMoveTo, demo = demoMode }: MeaningExtrasProps) {
  const { t } = useTranslation('smartConnections');
  const ready = useTextsLoaded(ensureSmartConnectionsLoaded);
  usePluginStateVersion();
  const meaningVersion = useMeaningVersion();
  const [notice, setNotice] = useState(false);
  const status = pluginState.get(MEANING_PLUGIN).status;

  useEffect(() => {
    if (!notice) return undefined;
    const timer = setTimeout(() => setNotice(false), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const offered = (status === 'off' || status === 'error') && !demo && !offerDeclined();
  const suggested = useMemo(() => {
    const model = meaningModule();
    if (status !== 'on' || !model || !suggestionsOn() || !isRelatedEligible(item)) return { tags: [] as string[], folder: null as Folder | null };
    const excluded = (id: string) => {
      const other = byId.get(id);
      return other === undefined || !isRelatedEligible(other) || hidden(other);
    };
    const neighbours = model.nearestScored(item, excluded, RELATED.listSize);
    const tags = suggestTags(neighbours, (id) => mergedTags(byId.get(id)!), mergedTags(item));
    const folderId = suggestFolder(neighbours, (id) => byId.get(id)?.folderId ?? null);
    const folder = folderId !== null && folderId !== item.folderId ? (folders.find((entry) => entry.id === folderId) ?? null) : null;
    return { tags, folder };
    // The meaning version stands for the model and index, which change outside React.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [item, byId, folders, hidden, status, meaningVersion]);

  if (!ready) return null;
  if (notice) {
    return (
      <div className="zq-meaning-notice" role="status" data-meaning-notice="">
        <span>{t('offer.hiddenNotice')}</span>
        <button
          type="button"
          className="zq-button"
          onClick={() => {
            undoDeclineOffer();
            setNotice(false);
          }}
        >
          {t('offer.undo')}
        </button>
      </div>
    );
  }
  if (offered) {
    return (
      <div className="zq-meaning-offer" data-meaning-offer="">
        <button type="button" className="zq-meaning-offer-text" data-meaning-offer-open="" onClick={() => openSettings({ category: 'downloads', setting: 'plugins.smartConnections' })}>
          {t('offer.text')}
        </button>
        <div className="zq-meaning-offer-actions">
          <button type="button" className="zq-button" data-meaning-offer-later="" onClick={() => declineOffer('later')}>
            {t('offer.notNow')}
          </button>
          <button
            type="button"
            className="zq-button"
            data-meaning-offer-never=""
            onClick={() => {
              declineOffer('never');
              setNotice(true);
            }}
          >
            {t('offer.never')}
          </button>
        </div>
      </div>
    );
  }
  const { tags, folder } = suggested;
  if (tags.length === 0 && folder === null) return null;
  return (
    <div className="zq-meaning-suggestions" data-meaning-suggestions="">
      <h3>{t('suggest.label')}</h3>
      {onAddTag &&
        tags.map((tag) => (
          <button key={tag} type="button" className="zq-chip" data-suggested-tag={tag} onClick={() => onAddTag(tag)}>
            {t('suggest.addTag', { tag })}
          </button>
        ))}
      {onMoveTo && folder && (
        <button type="button" className="zq-chip" data-suggested-folder={folder.id} onClick={() => onMoveTo(folder.id)}>
          {t('suggest.moveTo', { folder: folder.name })}
        </button>
      )}
    </div>
  );
}
