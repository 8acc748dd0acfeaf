// The "WIFI:" text a phone scans to join a network, and the name its saved QR picture gets.
import type { WifiBody } from './bodies';

const escapeJoin = (text: string): string => text.replace(/[\\;,":]/g, (char) => `\\${char}`);

/** The join text, or empty for a network without a name. */
export function wifiJoinText(network: Pick<WifiBody, 'ssid' | 'password' | 'security' | 'hidden'>): string {
  if (network.ssid.trim() === '') return '';
  const type = network.security === 'none' ? 'nopass' : network.security === 'WEP' ? 'WEP' : 'WPA';
  let text = `WIFI:T:${type};S:${escapeJoin(network.ssid)}`;
  if (type !== 'nopass') text += `;P:${escapeJoin(network.password)}`;
  if (network.hidden) text += ';H:true';
  return `${text};;`;
}

export function wifiQrFileName(ssid: string): string {
  const base = ssid.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '');
  return `${base || 'wifi'}-wifi-qr.png`;
}
