// The facts behind the registry's conditions for this program. Capture blocking needs a platform
// that can keep a window out of screenshots; clearing the clipboard works wherever the app copies.
import { platformHasCaptureBlock } from '../../lock/SecurityModal';
import type { SettingsConditions } from './settingEntries';

export interface ConditionInputs {
  desktop: boolean;
  os: string;
  /** Touch without a fine pointer. */
  touchOnly: boolean;
  demo: boolean;
  ownStorageOpen: boolean;
}

export function settingsConditions(inputs: ConditionInputs): SettingsConditions {
  return {
    touchOnly: inputs.touchOnly,
    demo: inputs.demo,
    desktopApp: inputs.desktop,
    captureBlock: inputs.desktop && platformHasCaptureBlock(inputs.os),
    clearClipboard: inputs.desktop,
    // The on-device engines ship with every build.
    plugins: true,
    // No phone build exists yet.
    phoneApp: false,
    ownStorageOpen: inputs.ownStorageOpen,
  };
}
