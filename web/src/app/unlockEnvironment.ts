// Hands the unlock modules the trust-aware storage, and the storage the unlock modules' rules:
// when the session is sealed (a trusted device with the app lock on) and which session writes the
// second-factor step refuses. Installed once, when the app root loads, before any sign-in runs.

import { configureAuthEnvironment } from '../authStorage/environment';
import { sessionSealWanted } from '../authStorage/phraseWrap';
import { isTrusted, memoryStore, resealCheck, setSealWanted, setSessionWriteGuard, trustStore } from '../account/trustStorage';
import { guardSessionWrite } from '../devices/mfaStep';

export function installUnlockEnvironment(): void {
  configureAuthEnvironment({
    trustStore: {
      getItem: (key) => trustStore.getItem(key),
      setItem: (key, value) => trustStore.setItem(key, value),
      removeItem: (key) => trustStore.removeItem(key),
      recheckSeal: () => resealCheck(),
    },
    memoryStore,
    trusted: isTrusted,
  });
  setSealWanted(sessionSealWanted);
  setSessionWriteGuard(guardSessionWrite);
}
