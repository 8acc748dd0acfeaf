// Screens whose texts are fetched when they open wait for them once; a failed fetch shows them
// anyway (English fills in), so a screen never stays blank.
import { useEffect, useState } from 'react';

export function useTextsLoaded(ensure: () => Promise<unknown>): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let current = true;
    void ensure().then(() => current && setReady(true), () => current && setReady(true));
    return () => {
      current = false;
    };
  }, [ensure]);
  return ready;
}
