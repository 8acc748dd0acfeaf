import { useSyncExternalStore } from 'react';

export const QUERIES = {
  compact: '(max-width: 1023px)',
  narrow: '(max-width: 767px)',
  phone: '(max-width: 639px)',
  narrowTall: '(max-width: 767px) and (min-height: 321px)',
  compactTall: '(max-width: 1023px) and (min-height: 321px)',
  finePointer: '(hover: hover) and (pointer: fine)',
  roomy: '(min-width: 768px) and (min-height: 501px)',
  noHover: '(hover: none)',
} as const;

function matches(query: string): boolean {
  try {
    return window.matchMedia(query).matches;
  } catch {
    return false;
  }
}

export function useMediaQuery(query: string): boolean {
  return useSyncExternalStore(
    (onChange) => {
      let list: MediaQueryList;
      try {
        list = window.matchMedia(query);
      } catch {
        return () => {};
      }
      list.addEventListener?.('change', onChange);
      return () => list.removeEventListener?.('change', onChange);
    },
    () => matches(query),
    () => false,
  );
}

const isExtensionPage = () => typeof location !== 'undefined' && location.protocol.endsWith('extension:');

export const useCompact = () => useMediaQuery(QUERIES.compact);
export const useNarrow = () => useMediaQuery(QUERIES.narrow);
export const usePhone = () => useMediaQuery(QUERIES.phone) && !isExtensionPage();
export const useNarrowTall = () => useMediaQuery(QUERIES.narrowTall);
export const useCompactTall = () => useMediaQuery(QUERIES.compactTall);
export const useFinePointer = () => useMediaQuery(QUERIES.finePointer);
export const useRoomy = () => useMediaQuery(QUERIES.roomy);
export const useNoHover = () => useMediaQuery(QUERIES.noHover);
/** One-off synchronous test. */
export const hasNoHover = () => matches(QUERIES.noHover);
