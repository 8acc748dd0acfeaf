// Links that arrive from outside the list: a note link clicked anywhere in the program, one handed
// over by the system (a start or a second start with "tessellarium://note/..."), one opened in
// the browser before sign-in, and one-time-code setup links for the vault.
import { useCallback, useEffect, useRef, useState } from 'react';
import { readText, sessionStore, writeText } from '../core/storage';
import type { NoteRecord } from '../notes/noteRecord';
import { subscribeDeepLinks } from '../platform/deepLinks';
import { setNoteLinkHandler, takePendingShortcut } from '../platform/links';
import { parseNoteLink, type NoteLinkPlace } from '../syntax/shortcutLinks';
import { totpLinkDigest } from '../vault/totp';

export const LAST_NATIVE_SHORTCUT_KEY = 'tessellarium.shortcut.lastNative';
const LAST_TOTP_LINK_KEY = 'tessellarium.totp.lastLink';

export interface LinkArrivalsInput {
  items: readonly NoteRecord[];
  loaded: boolean;
  /** Opens a note and, with a heading, scrolls to it once the note shows. */
  openAt(place: { id: string; heading: string | null }): void;
}

/** Returns the one-time-code link whose dialog shows now (null for none) and how to close it. */
export function useLinkArrivals({ items, loaded, openAt }: LinkArrivalsInput): { totpLink: string | null; closeTotpLink: () => void } {
  // Places asked for before the list was read wait for it; a note not in the list is not opened.
  const [wanted, setWanted] = useState<NoteLinkPlace | null>(null);
  const openLatest = useRef(openAt);
  openLatest.current = openAt;

  useEffect(() => {
    if (!loaded || wanted === null) return;
    setWanted(null);
    const item = items.find((candidate) => candidate.id.toLowerCase() === wanted.id && candidate.deleted !== 1);
    if (item) openLatest.current({ id: item.id, heading: wanted.heading ?? null });
  }, [loaded, wanted, items]);

  useEffect(() => {
    setNoteLinkHandler((place) => setWanted({ ...place }));
    const pending = takePendingShortcut();
    if (pending !== null) setWanted(pending.heading === undefined ? { id: pending.id } : { id: pending.id, heading: pending.heading });
    const shortcuts = subscribeDeepLinks(
      'shortcut',
      (link, kind) => {
        // A start's own link (or the one read again on focus) is the one already handled.
        if (kind !== 'open' && readText(LAST_NATIVE_SHORTCUT_KEY, sessionStore()) === link) return;
        writeText(LAST_NATIVE_SHORTCUT_KEY, link, sessionStore());
        const place = parseNoteLink(link);
        if (place !== null) setWanted({ ...place });
      },
      { launch: true },
    );
    return () => {
      setNoteLinkHandler(null);
      shortcuts.stop();
    };
  }, []);

  // Setup links wait in arrival order; one dialog at a time.
  const [totpLinks, setTotpLinks] = useState<string[]>([]);
  useEffect(() => {
    const totp = subscribeDeepLinks(
      'totp',
      (link, kind) => {
        const digest = totpLinkDigest(link.trim());
        if (kind !== 'open' && readText(LAST_TOTP_LINK_KEY, sessionStore()) === digest) return;
        writeText(LAST_TOTP_LINK_KEY, digest, sessionStore());
        setTotpLinks((queued) => [...queued, link.trim()]);
      },
      { launch: true },
    );
    return totp.stop;
  }, []);
  const closeTotpLink = useCallback(() => setTotpLinks((queued) => queued.slice(1)), []);
  return { totpLink: totpLinks[0] ?? null, closeTotpLink };
}
