// The tab strip of a preference pane; each tab carries the pane id and the tab id as its setting id.
import type { ReactNode } from 'react';

// A pane's tab is remembered while the page lives, as the settings window keeps it while open.
const rememberedTabs = new Map<string, string>();

/** The first tab: the requested one when the pane has it, else the remembered one, else the first. */
export function firstTab<T extends string>(pane: string, tabs: readonly T[], requested: string | undefined): T {
  if (requested !== undefined && (tabs as readonly string[]).includes(requested)) return requested as T;
  const remembered = rememberedTabs.get(pane);
  return remembered !== undefined && (tabs as readonly string[]).includes(remembered) ? (remembered as T) : (tabs[0] as T);
}

export function rememberTab(pane: string, tab: string): void {
  rememberedTabs.set(pane, tab);
}

export function PaneTabs<T extends string>({ pane, tabs, current, onChange, label }: { pane: string; tabs: ReadonlyArray<{ id: T; label: ReactNode }>; current: T; onChange: (tab: T) => void; label: string }) {
  return (
    <div role="tablist" aria-label={label} className="zq-pane-tabs">
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === current}
          data-setting={`${pane}.${tab.id}`}
          className={tab.id === current ? 'zq-pane-tab zq-selected' : 'zq-pane-tab'}
          onClick={() => {
            rememberTab(pane, tab.id);
            onChange(tab.id);
          }}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
