import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CHUNK_FAILED_EVENT, CHUNK_OFFLINE_EVENT } from '../boot/chunkFailure';

const NOTICE_MS = 3000;

/** Tells the user for three seconds that a part of the app could not be loaded. */
export function ChunkNotice() {
  const { t } = useTranslation('shell');
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const show = (key: 'chunkFailed' | 'chunkOffline') => () => {
      setText(t(key));
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => setText(null), NOTICE_MS);
    };
    const failed = show('chunkFailed');
    const offline = show('chunkOffline');
    window.addEventListener(CHUNK_FAILED_EVENT, failed);
    window.addEventListener(CHUNK_OFFLINE_EVENT, offline);
    return () => {
      if (timer) clearTimeout(timer);
      window.removeEventListener(CHUNK_FAILED_EVENT, failed);
      window.removeEventListener(CHUNK_OFFLINE_EVENT, offline);
    };
  }, [t]);
  if (!text) return null;
  return (
    <div className="zq-toast" role="status" data-chunk-notice="">
      {text}
    </div>
  );
}
