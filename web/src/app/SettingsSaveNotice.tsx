import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { onSettingsSaveFailed } from '../settings/settingsStore';

const NOTICE_MS = 6000;

/**
 * Tells the user that a settings change could not be stored on this device. The store raises the signal
 * once per run of failed writes, so a run of failing saves gives one message, not one per keystroke.
 */
export function SettingsSaveNotice() {
  const { t } = useTranslation('shell');
  const [shown, setShown] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = onSettingsSaveFailed(() => {
      setShown(true);
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => setShown(false), NOTICE_MS);
    });
    return () => {
      stop();
      if (timer) clearTimeout(timer);
    };
  }, []);
  if (!shown) return null;
  return (
    <div className="zq-toast" role="alert" data-settings-save-failed="">
      {t('settingsSaveFailed')}
    </div>
  );
}
