// Pictures a file names by a relative path are shown through addresses the page may load; the file
// keeps its own paths. Opening swaps each granted path for its address, saving swaps it back, so
// an edit never writes an address of this run into the file.
import { rewriteLinks } from '../import/sources/markdown/shared';

export interface ShownPictures {
  body: string;
  /** Address shown -> path the file wrote. */
  shown: Map<string, string>;
}

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** The body with each relative picture that `resolve` grants shown by its address. */
export async function showPictures(body: string, resolve: (path: string) => Promise<string | null>): Promise<ShownPictures> {
  const wanted = new Set<string>();
  rewriteLinks(body, (target, picture) => {
    if (picture && !HAS_SCHEME.test(target) && !target.startsWith('#')) wanted.add(target);
    return null;
  });
  const granted = new Map<string, string>();
  await Promise.all(
    [...wanted].map(async (path) => {
      const url = await resolve(path).catch(() => null);
      if (url !== null) granted.set(path, url);
    }),
  );
  const shown = new Map<string, string>();
  const swapped = rewriteLinks(body, (target, picture) => {
    const url = picture ? granted.get(target) : undefined;
    if (url === undefined) return null;
    shown.set(url, target);
    return url;
  });
  return { body: swapped, shown };
}

/** The body with every shown address back to the path the file wrote. */
export function restorePictures(body: string, shown: ReadonlyMap<string, string>): string {
  if (shown.size === 0) return body;
  return rewriteLinks(body, (target, picture) => (picture ? shown.get(target) ?? null : null));
}
