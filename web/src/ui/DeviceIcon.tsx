import { AndroidLogo, AppleLogo, Browser, DeviceMobile, DeviceTablet, Desktop, LinuxLogo, WindowsLogo, Monitor, GoogleChromeLogo } from '@phosphor-icons/react';
import { deviceKind, type DeviceRow } from './devices';

const SYSTEM_ICONS = {
  apple: AppleLogo,
  windows: WindowsLogo,
  android: AndroidLogo,
  chromeos: GoogleChromeLogo,
  linux: LinuxLogo,
  other: Monitor,
} as const;

const KIND_ICONS = { tablet: DeviceTablet, phone: DeviceMobile, computer: Desktop, browser: Browser } as const;

export function DeviceIcon({ device }: { device: DeviceRow }) {
  const { system, kind } = deviceKind(device);
  const SystemIcon = SYSTEM_ICONS[system];
  const KindIcon = KIND_ICONS[kind];
  return (
    <span className="zq-device-icon" data-system={system} data-kind={kind} aria-hidden="true">
      <SystemIcon size={24} />
      <span className="zq-device-badge">
        <KindIcon size={12} />
      </span>
    </span>
  );
}
