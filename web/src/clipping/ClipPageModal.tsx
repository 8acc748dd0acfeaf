// The clip window: an address is pasted or typed, the page downloaded and shown as a preview, and
// saved as a note with its pictures. Any failure keeps the address as a bookmark.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal, ModalFooter } from '../ui/Modal';
import { SwitchRow } from '../ui/Presentational';
import { useFinePointer } from '../ui/mediaQuery';
import { renderMarkdown } from '../markdown/render';
import { formatFileSize } from '../editor/mediaStore';
import { normalizeWebAddress } from '../vault/bodies';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { openSettings } from '../settings/window/settingsRequests';
import { pairingService } from '../bridge/pairingAccount';
import { ClipError } from './fetchClip';
import { CLIP_PREVIEW_CHARS, clipNoteBody, isShortText, previewOf, withoutPictures } from './clipRules';
import { clipFitsNote, clipOf, downloadPage, downloadPictures, finishClip, type ClipDraft, type ClipPage } from './clipper';
import { clipErrorMessage, clipLabels, keepsBookmark, PICTURES_EVENT, picturesOn, setPicturesOn, type ClipperState } from './clipperState';

/** Whether the extension tip may show: no signed-in account, or no browser extension on it; a failed lookup hides it. */
async function extensionMissing(): Promise<boolean> {
  const service = pairingService();
  if (!service) return true;
  try {
    return !(await service.list()).tokens.some((token) => token.client === 'browser');
  } catch {
    return false;
  }
}

export function ClipPageModal({ clipper }: { clipper: ClipperState }): ReactElement {
  const { t, i18n } = useTranslation('notes');
  const [text, setText] = useState(clipper.windowUrl);
  const [pending, setPending] = useState<string | null>(null);
  const [pictures, setPictures] = useState(picturesOn);
  const [message, setMessage] = useState<string | null>(null);
  const [kept, setKept] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [draft, setDraft] = useState<ClipDraft | null>(null);
  const [tip, setTip] = useState(false);
  const attempt = useRef(0);
  const pages = useRef(new Map<string, ClipPage>());
  const drafts = useRef(new Map<string, ClipDraft>());
  const finePointer = useFinePointer();
  const touchOnly = !finePointer && 'ontouchstart' in window;
  const labels = useMemo(() => clipLabels(t, i18n.language), [t, i18n.language]);
  const existing = pending ? clipper.clipNoteForUrl(pending) : null;

  useEffect(() => {
    if (touchOnly || loadLocalSettings().clipperHintDismissed) return;
    let live = true;
    void extensionMissing().then((missing) => live && setTip(missing));
    return () => {
      live = false;
    };
  }, [touchOnly]);

  useEffect(() => {
    const follow = () => setPictures(picturesOn());
    window.addEventListener(PICTURES_EVENT, follow);
    return () => window.removeEventListener(PICTURES_EVENT, follow);
  }, []);

  const keep = useCallback(async (url: string) => {
    setKept(true);
    await clipper.keepBookmark(url);
  }, [clipper]);

  /** Downloads and prepares `url`; work for an address no longer current is dropped. */
  const start = useCallback(async (url: string, withPictures: boolean) => {
    const mine = ++attempt.current;
    const current = () => attempt.current === mine;
    setPending(url);
    setMessage(null);
    setKept(false);
    setDraft(null);
    if (clipper.clipNoteForUrl(url)) return;
    const cached = drafts.current.get(`${withPictures ? 1 : 0}${url}`);
    if (cached) {
      setDraft(cached);
      return;
    }
    try {
      setBusy(t('clip.downloading'));
      let page = pages.current.get(url);
      if (!page) {
        page = await downloadPage(url);
        pages.current.set(url, page);
      }
      if (!current()) return;
      const clip = clipOf(page);
      if (!clip || !clipFitsNote(clip)) {
        setMessage(t(clip ? 'clip.tooLong' : 'clip.noMainText'));
        await keep(url);
        return;
      }
      const made = await downloadPictures(clip, page, (done, total) => current() && setBusy(t('clip.downloadingPictures', { done, total })), withPictures);
      if (!current()) return;
      drafts.current.set(`${withPictures ? 1 : 0}${url}`, made);
      setDraft(made);
    } catch (error) {
      if (!current()) return;
      const reason = error instanceof ClipError ? error.reason : 'failed';
      setMessage(clipErrorMessage(reason, t));
      if (keepsBookmark(reason)) await keep(url);
    } finally {
      if (current()) setBusy(null);
    }
  }, [clipper, keep, t]);

  useEffect(() => {
    const given = normalizeWebAddress(clipper.windowUrl);
    if (given) void start(given, picturesOn());
    // Only the address the window was opened with starts by itself.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const typed = normalizeWebAddress(text);
  const changeText = (value: string) => {
    setText(value);
    if (normalizeWebAddress(value) !== pending) {
      // Work for the older address is abandoned.
      attempt.current += 1;
      setPending(null);
      setDraft(null);
      setMessage(null);
      setBusy(null);
      setKept(false);
    }
  };

  const save = async () => {
    if (!typed) return;
    if (typed !== pending || !draft) {
      if (typed !== pending && !busy) await start(typed, pictures);
      return;
    }
    setSaving(true);
    setBusy(t('clip.saving'));
    try {
      const finished = await finishClip(draft, labels, (done, total) => setBusy(t('clip.savingPictures', { done, total })));
      await clipper.saveFromWindow(draft.source.url, finished);
    } catch {
      setMessage(t('clip.saveFailed'));
      setBusy(null);
      setSaving(false);
      await keep(typed);
    }
  };

  const switchPictures = (on: boolean) => {
    setPicturesOn(on);
    setPictures(on);
    if (pending && !existing) void start(pending, on);
  };

  const clip = draft?.clip ?? null;
  const short = clip ? isShortText(clip.markdown) : false;
  const heldCount = draft ? draft.held.filter((entry) => 'bytes' in entry).length : 0;
  const previewHtml = useMemo(() => {
    if (!draft) return '';
    return renderMarkdown(previewOf(clipNoteBody(withoutPictures(draft.clip.markdown), draft.clip, draft.source.url, labels), CLIP_PREVIEW_CHARS), i18n.language);
  }, [draft, labels, i18n.language]);
  const host = draft ? new URL(draft.source.url).hostname.replace(/^www\./, '') : '';

  return (
    <Modal title={t('clip.title')} onClose={() => clipper.closeClipWindow()} className="zq-clip-window">
      <div className="zq-field">
        <label htmlFor="zq-clip-address">{t('clip.address')}</label>
        <input
          id="zq-clip-address"
          data-clip-address
          type="url"
          value={text}
          placeholder={t('clip.placeholder')}
          autoFocus
          onChange={(event) => changeText(event.target.value)}
          onPaste={(event) => {
            const pasted = normalizeWebAddress(event.clipboardData.getData('text'));
            if (!pasted) return;
            event.preventDefault();
            setText(pasted);
            void start(pasted, pictures);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && typed && !busy) {
              event.preventDefault();
              void start(typed, pictures);
            }
          }}
        />
      </div>
      {existing && <p data-clip-existing>{t('clip.already', { date: new Date(existing.createdAt).toLocaleDateString(i18n.language) })}</p>}
      {busy && <p data-clip-busy role="status">{busy}</p>}
      {message && <p data-clip-message role="alert" className="zq-error">{message}</p>}
      {draft && !existing && (
        <div data-clip-preview className="zq-clip-preview">
          <p className="zq-hint">{host}</p>
          <h3 data-clip-title>{draft.clip.title || draft.source.url}</h3>
          <div className="zq-clip-preview-body" dangerouslySetInnerHTML={{ __html: previewHtml }} />
        </div>
      )}
      {draft && !existing && short && (
        <p data-clip-short>
          {t('clip.short')}{' '}
          <button type="button" data-clip-keep disabled={kept} onClick={() => void keep(draft.source.url).then(() => clipper.closeClipWindow())}>{t('clip.keepBookmark')}</button>
        </p>
      )}
      <SwitchRow
        label={t('clip.pictures')}
        description={heldCount > 0 && draft ? t('clip.picturesHeld', { count: heldCount, size: formatFileSize(draft.pictureBytes) }) : t('clip.picturesHint')}
        checked={pictures}
        onChange={switchPictures}
        setting="clip.pictures"
      />
      {tip && (
        <div data-clip-tip className="zq-clip-tip">
          <strong>{t('clip.tipTitle')}</strong>
          <p>{t('clip.tipBody')}</p>
          <button type="button" onClick={() => (clipper.closeClipWindow(), openSettings({ category: 'commandLine', tab: 'extension' }))}>{t('clip.tipSetUp')}</button>{' '}
          <button type="button" onClick={() => (setTip(false), updateSettings((current) => ({ ...current, clipperHintDismissed: true })))}>{t('clip.tipDismiss')}</button>
        </div>
      )}
      <ModalFooter>
        <button type="button" onClick={() => clipper.closeClipWindow()}>{t('clip.cancel')}</button>
        {existing ? (
          <button type="button" className="zq-primary" data-clip-open onClick={() => (clipper.env.reveal(existing.id), clipper.closeClipWindow())}>{t('clip.open')}</button>
        ) : (
          <button type="button" className="zq-primary" data-clip-save disabled={!typed || saving || (busy !== null && !draft) || kept} onClick={() => void save()}>
            {short ? t('clip.saveAnyway') : t('clip.save')}
          </button>
        )}
      </ModalFooter>
    </Modal>
  );
}

export default ClipPageModal;
