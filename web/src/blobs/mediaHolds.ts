// Blobs a version being taken still links to: the clean-up leaves held ones alone, and any removal
// it decided before a newer hold was taken is dropped.

const holds = new Map<string, number>();
let generation = 0;

/** Moves on whenever a hold is taken: a removal decided under an older generation is dropped. */
export const holdGeneration = (): number => generation;

const MEDIA_LINK = /zq:(img|file)\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})/g;

/** The picture and file ids a body links to. */
export function mediaRefs(body: string | null | undefined): { images: Set<string>; files: Set<string> } {
  const images = new Set<string>();
  const files = new Set<string>();
  for (const match of (body ?? '').matchAll(MEDIA_LINK)) (match[1] === 'img' ? images : files).add(match[2]!);
  return { images, files };
}

/** The picture and file ids a body links to, in one list. */
export const allRefs = (body: string | null | undefined): string[] => {
  const { images, files } = mediaRefs(body);
  return [...images, ...files];
};

/** Holds every blob the body links to until the returned function is called (once). */
export function holdMediaRefs(body: string): () => void {
  const uuids = allRefs(body);
  bumpHoldGeneration();
  for (const uuid of uuids) holds.set(uuid, (holds.get(uuid) ?? 0) + 1);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    for (const uuid of uuids) {
      const left = (holds.get(uuid) ?? 1) - 1;
      if (left <= 0) holds.delete(uuid);
      else holds.set(uuid, left);
    }
  };
}

/** Moves the hold generation on: a removal decided before it is dropped. */
function bumpHoldGeneration(): void {
  generation += 1;
}

export function isHeld(uuid: string): boolean {
  return holds.has(uuid);
}
