// The recovery phrase shown for backing it up: the numbered words, a copy that clears itself, the
// text file and the sign-in QR. A gated view starts hidden and hides itself (and the QR) a minute
// after it was shown, so a phrase left on screen does not stay there.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PhraseQr } from '../onboarding/PhraseQr';
import { savePhraseFile, savePhraseQr, settingsQrPixels } from '../onboarding/phraseFile';
import { useCaptureShield } from '../ui/captureShield';
import { copySecret } from '../ui/copySecret';

export const PHRASE_VIEW_SECONDS = 60;
export const COPIED_MS = 1_500;

export type PhraseViewProps = {
  phrase: string;
  onCancel?: () => void;
  showCallout?: boolean;
  cancelLabel?: string;
  hideDismiss?: boolean;
  gated?: boolean;
  hasPin?: boolean;
};

export function PhraseView({ phrase, onCancel, showCallout, cancelLabel, hideDismiss, gated = false, hasPin = false }: PhraseViewProps) {
  const { t } = useTranslation('security');
  const words = phrase.trim().split(/\s+/);
  const [shown, setShown] = useState(!gated);
  const [secondsLeft, setSecondsLeft] = useState(PHRASE_VIEW_SECONDS);
  const [qrShown, setQrShown] = useState(false);
  const [copied, setCopied] = useState(false);
  // A failed save stays marked on its file until that file is saved.
  const [saveFailed, setSaveFailed] = useState<{ text: boolean; qr: boolean }>({ text: false, qr: false });
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useCaptureShield(shown);
  useEffect(() => () => void (copiedTimer.current && clearTimeout(copiedTimer.current)), []);

  const hide = () => {
    setShown(false);
    setQrShown(false);
  };

  useEffect(() => {
    if (!gated || !shown) return;
    // Counted from the moment of showing, so a throttled timer in a hidden window still hides on time.
    const until = Date.now() + PHRASE_VIEW_SECONDS * 1000;
    setSecondsLeft(PHRASE_VIEW_SECONDS);
    const timer = setInterval(() => {
      const left = Math.max(0, Math.ceil((until - Date.now()) / 1000));
      setSecondsLeft(left);
      if (left > 0) return;
      setShown(false);
      setQrShown(false);
    }, 1000);
    return () => clearInterval(timer);
  }, [gated, shown]);

  const copy = async () => {
    try {
      await copySecret(phrase);
    } catch {
      return;
    }
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const save = async (file: 'text' | 'qr') => {
    const outcome = await (file === 'text' ? savePhraseFile(phrase) : savePhraseQr(phrase, undefined, settingsQrPixels(phrase)));
    if (outcome === 'cancelled') return;
    setSaveFailed((current) => ({ ...current, [file]: outcome === 'failed' }));
  };

  return (
    <section className="zq-phrase-view" data-phrase-view="">
      {showCallout && (
        <p className="zq-callout zq-tone-danger" data-phrase-callout="">
          {t('phraseView.callout')}
        </p>
      )}
      {!shown ? (
        <div data-phrase-hidden="">
          <h3>{t('phraseView.hiddenTitle')}</h3>
          <p>{t('phraseView.hiddenBody', { words: words.length })}</p>
          <button type="button" className="zq-button zq-button-primary" onClick={() => setShown(true)} data-action="show-phrase">
            {t('phraseView.show')}
          </button>
          {gated && <p className="zq-hint">{hasPin ? t('phraseView.hidesAgain') : t('phraseView.setPin')}</p>}
        </div>
      ) : (
        <div data-phrase-shown="">
          <ol className="zq-phrase-grid" data-phrase-words="">
            {words.map((word, index) => (
              <li key={`${index}-${word}`}>{word}</li>
            ))}
          </ol>
          <div className="zq-phrase-controls">
            <button type="button" className="zq-button" onClick={hide} data-action="hide-phrase">
              {gated ? t('phraseView.hideCountdown', { seconds: secondsLeft }) : t('phraseView.hide')}
            </button>
            {gated && (
              <span className="zq-phrase-bar" style={{ transform: `scaleX(${secondsLeft / PHRASE_VIEW_SECONDS})` }} aria-hidden="true" />
            )}
          </div>
          <div className="zq-actions">
            <button type="button" className="zq-button" onClick={() => void copy()} data-action="copy-phrase">
              {copied ? t('phraseView.copied') : t('phraseView.copy')}
            </button>
            <button type="button" className="zq-button" onClick={() => setQrShown((current) => !current)} data-action="toggle-qr">
              {qrShown ? t('phraseView.hideQr') : t('phraseView.showQr')}
            </button>
            <button type="button" className="zq-button" onClick={() => void save('text')} data-action="download-txt" data-save-failed={saveFailed.text || undefined}>
              {t('phraseView.downloadTxt')}
            </button>
          </div>
          {qrShown && (
            <div data-phrase-qr-box="">
              <PhraseQr phrase={phrase} label={t('phraseView.qrAlt')} size={settingsQrPixels(phrase)} />
              <p className="zq-hint">{t('phraseView.qrHint')}</p>
              <button type="button" className="zq-button" onClick={() => void save('qr')} data-action="save-qr" data-save-failed={saveFailed.qr || undefined}>
                {t('phraseView.saveQr')}
              </button>
            </div>
          )}
          {(saveFailed.text || saveFailed.qr) && (
            <p className="zq-tone-danger" role="alert" data-phrase-save-failed="">
              {t('phraseView.saveFailed')}
            </p>
          )}
        </div>
      )}
      {!hideDismiss && onCancel && (
        <button type="button" className="zq-button zq-button-quiet" onClick={onCancel} data-action="phrase-done">
          {cancelLabel ?? t('cancel')}
        </button>
      )}
    </section>
  );
}
