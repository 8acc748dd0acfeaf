// Rail rules of the settings window: which category opens first and how categories group.
import type { ReactNode } from 'react';
import type { CategoryId } from './settingEntries';

export const GROUPS = ['data', 'preferences', 'account', 'device', 'app'] as const;
export type CategoryGroup = (typeof GROUPS)[number];

export type Navigate = (category: CategoryId, tab?: string, setting?: string) => void;

export interface SettingsCategory {
  id: CategoryId;
  label: string;
  title?: string;
  group: CategoryGroup;
  icon?: ReactNode;
  badgeTip?: string;
  render?: (navigate: Navigate, initialTab: string | undefined) => ReactNode;
  /** A category that is only a link, opened outside the window (Help). */
  href?: string;
}

// The category chosen last, for the page's life.
let lastChosen: CategoryId | null = null;

export function rememberCategory(category: CategoryId): void {
  lastChosen = category;
}


/** The requested category, else the one chosen last, else the default, else the first that is not a link. */
export function openingCategory(categories: readonly SettingsCategory[], requested: CategoryId | undefined, fallback: CategoryId): CategoryId | null {
  const usable = (id: CategoryId | null | undefined) => (id ? categories.find((category) => category.id === id && !category.href)?.id ?? null : null);
  return usable(requested) ?? usable(lastChosen) ?? usable(fallback) ?? categories.find((category) => !category.href)?.id ?? null;
}
