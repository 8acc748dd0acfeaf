// The toolbar layout controller over the synced settings: the saved layout of one register and an
// update that re-reads the stored layout, applies the change and writes it only when it changed.
import { useCallback, useMemo } from 'react';
import type { RegisterMap } from '../itemStyles/registers';
import type { UserSettings } from '../settings/userSettings';
import { readToolbarLayout, sameLayout, writeToolbarLayout, type ToolbarLayout, type ToolbarModel, type ToolbarRegister } from './toolbarLayout';

export type LayoutUpdate = (change: (layout: ToolbarLayout) => ToolbarLayout) => void;
export type ToolbarController = { saved: ToolbarLayout; model: ToolbarModel; board: { layout: ToolbarLayout; onUpdate: LayoutUpdate } };

/** The register's layout after a change, or the same settings when the change moved nothing. */
export function applyLayoutChange(current: UserSettings, register: ToolbarRegister, model: ToolbarModel, change: (layout: ToolbarLayout) => ToolbarLayout): UserSettings {
  const stored = model.resolve(readToolbarLayout(current.formatBar, register));
  const next = model.resolve(change(stored));
  if (sameLayout(next, stored) && !(model.isStock(next) && readToolbarLayout(current.formatBar, register) !== null)) return current;
  const registers = writeToolbarLayout(current.formatBar, next, register, model);
  return registers === current.formatBar ? current : { ...current, formatBar: registers };
}

export function useToolbarLayout(options: {
  register: ToolbarRegister;
  model: ToolbarModel;
  formatBar: RegisterMap;
  mutateSettings: (change: (current: UserSettings) => UserSettings) => unknown;
}): ToolbarController {
  const { register, model, formatBar, mutateSettings } = options;
  const saved = useMemo(() => model.resolve(readToolbarLayout(formatBar, register)), [formatBar, register, model]);
  const onUpdate = useCallback<LayoutUpdate>((change) => void mutateSettings((current) => applyLayoutChange(current, register, model, change)), [mutateSettings, register, model]);
  return useMemo(() => ({ saved, model, board: { layout: saved, onUpdate } }), [saved, model, onUpdate]);
}
