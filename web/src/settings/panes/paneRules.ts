// The rules behind the preference panes' rows that the screens only draw: how a choice maps to the
// settings fields, the sidebar's view order, and what each pane's reset puts back.
import { RANDOM_EFFECT } from '../../checkboxEffects/catalogue';
import { defaultSettings, type UserSettings } from '../userSettings';

export type TintChoice = 'background' | 'accent' | 'off';

export function tintChoice(settings: Pick<UserSettings, 'tintNotes' | 'noteColorStyle'>): TintChoice {
  return settings.tintNotes ? settings.noteColorStyle : 'off';
}

/** Off keeps the style for later; a style turns the colours on with it. */
export function withTint(settings: UserSettings, choice: TintChoice): UserSettings {
  return choice === 'off' ? { ...settings, tintNotes: false } : { ...settings, tintNotes: true, noteColorStyle: choice };
}

export type Placement = 'keep' | 'sink' | 'group';

export function withPlacement(settings: UserSettings, placement: Placement): UserSettings {
  if (placement === 'keep') return { ...settings, sinkCheckedTasks: false };
  return { ...settings, sinkCheckedTasks: true, groupCheckedTasks: placement === 'group' };
}

/** Turning the effects on with an empty list picks the whole catalogue. */
export function withEffects(settings: UserSettings, on: boolean): UserSettings {
  return { ...settings, taskConfetti: on, ...(on && settings.taskCheckboxEffects.length === 0 ? { taskCheckboxEffects: [RANDOM_EFFECT] } : {}) };
}

export const SIDEBAR_VIEWS = ['dashboard', 'home', 'starred', 'all', 'tasks', 'drawings', 'vault', 'files', 'journal', 'calendar', 'markdown', 'contacts', 'bookmarks', 'archive'] as const;
const NOT_IN_ALL = new Set(['home', 'starred', 'markdown', 'dashboard']);
const NOT_A_START = new Set(['home', 'markdown', 'trash', 'archive']);

export const hasAllColumn = (view: string): boolean => !NOT_IN_ALL.has(view);

/** The start view as shown: home for a view that cannot start the app or is hidden. */
export function shownStartView(settings: Pick<UserSettings, 'startView' | 'hiddenViews'>): string {
  const view = settings.startView;
  return NOT_A_START.has(view) || settings.hiddenViews.includes(view) || !(SIDEBAR_VIEWS as readonly string[]).includes(view) ? 'home' : view;
}

export function startViewChoices(views: readonly string[], hiddenViews: readonly string[]): string[] {
  return views.filter((view) => view !== 'markdown' && view !== 'archive' && !hiddenViews.includes(view));
}

/** The known ids of the stored order first; every other view right after the nearest view before it in the base order. */
export function sidebarOrder(viewOrder: readonly string[], views: readonly string[] = SIDEBAR_VIEWS): string[] {
  const order = [...new Set(viewOrder.filter((id) => views.includes(id)))];
  views.forEach((view, index) => {
    if (order.includes(view)) return;
    const previous = views.slice(0, index).reverse().find((before) => order.includes(before));
    order.splice(previous === undefined ? 0 : order.indexOf(previous) + 1, 0, view);
  });
  return order;
}

/** The order with a view moved one place, or null when it cannot move. */
export function stepView(order: readonly string[], view: string, step: -1 | 1): string[] | null {
  const index = order.indexOf(view);
  const target = index + step;
  if (index === -1 || target < 0 || target >= order.length) return null;
  const next = [...order];
  next[index] = order[target] as string;
  next[target] = view;
  return next;
}

/** The order with a view dropped before or after another, or null when the drop would leave the order as it is. */
export function placeView(order: readonly string[], view: string, target: string, side: 'before' | 'after'): string[] | null {
  if (view === target || !order.includes(view) || !order.includes(target)) return null;
  const next = order.filter((id) => id !== view);
  next.splice(next.indexOf(target) + (side === 'after' ? 1 : 0), 0, view);
  return next.every((id, index) => id === order[index]) ? null : next;
}

export const NAME_MAX = 32;

/** "{{name}} copy" with the name shortened one character at a time until the whole is at most 32 characters. */
export function duplicateName(name: string, copyOf: (name: string) => string): string {
  let base = name;
  let text = copyOf(base);
  while (text.length > NAME_MAX && base.length > 0) {
    base = base.slice(0, -1);
    text = copyOf(base);
  }
  return text;
}

const defaults = () => defaultSettings();

export function resetDesignFields(settings: UserSettings): UserSettings {
  const stock = defaults();
  return { ...settings, tintNotes: stock.tintNotes, noteColorStyle: stock.noteColorStyle };
}

export function resetEditorDisplayFields(settings: UserSettings): UserSettings {
  const stock = defaults();
  return { ...settings, lineSpacing: 'compact', nestedNumbers: 'flat', pageNumbers: stock.pageNumbers, editorMode: 'formatted' };
}

export function resetEditorBehaviorFields(settings: UserSettings): UserSettings {
  return { ...settings, typedSymbols: false, linkSuggestions: true, confirmTrash: true, confirmArchive: true };
}

export function resetTaskFields(settings: UserSettings): UserSettings {
  return { ...settings, sinkCheckedTasks: true, groupCheckedTasks: false, taskConfetti: true, taskCheckboxEffects: [RANDOM_EFFECT], checkedTaskStyle: 'fade-strike', taskDoneStamp: true };
}

/** Start view home, list view, every hidden view shown again, All back to its stock entries, the stock order. */
export function resetListFields(settings: UserSettings): UserSettings {
  return { ...settings, startView: 'home', viewMode: 'list', hiddenViews: [], hiddenInAll: [], archivedInAll: false, viewOrder: [] };
}
