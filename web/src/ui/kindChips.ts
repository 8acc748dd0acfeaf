export interface KindOption {
  key: string;
  label: string;
  Icon?: unknown;
  count: number;
}

export const COMPACT_KIND_COUNT = 5;

/** A kind is offered when it has no icon, a count other than 0, or is the selected one. */
export function offeredKinds<T extends KindOption>(kinds: readonly T[], selected: string | null, allKey?: string): T[] {
  return kinds.filter(
    (kind) => kind.Icon === undefined || kind.count !== 0 || kind.key === selected || (allKey !== undefined && kind.key === allKey),
  );
}

export function kindAccessibleLabel(label: string, count: number, locale?: string): string {
  try {
    return new Intl.ListFormat(locale, { style: 'short', type: 'unit' }).format([label, String(count)]);
  } catch {
    return `${label} ${count}`;
  }
}
