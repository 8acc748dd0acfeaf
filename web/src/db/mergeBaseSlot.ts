import type { DBCore, DBCoreMutateRequest, DBCoreMutateResponse, DBCoreTable, Middleware } from 'dexie';

// The place of the merge-base capture on note writes. It sits above sealing so it sees plain
// records; until the sync engine registers its capture, writes pass straight through.

export type MergeBaseCapture = (table: DBCoreTable, request: DBCoreMutateRequest) => Promise<DBCoreMutateResponse>;

let capture: MergeBaseCapture | null = null;

export function registerMergeBaseCapture(next: MergeBaseCapture | null): void {
  capture = next;
}

export function mergeBaseMiddleware(demo: boolean): Middleware<DBCore> {
  return {
    stack: 'dbcore',
    name: 'mergeBaseCapture',
    create(down: DBCore): Partial<DBCore> {
      if (demo) return down;
      return {
        ...down,
        table(name: string) {
          const inner = down.table(name);
          if (name !== 'notes') return inner;
          return { ...inner, mutate: (request) => (capture ? capture(inner, request) : inner.mutate(request)) };
        },
      };
    },
  };
}
