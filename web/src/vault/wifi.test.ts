import { describe, expect, it } from 'vitest';
import { wifiJoinText, wifiQrFileName } from './wifi';

describe('Wi-Fi join text', () => {
  it.each([
    [{ ssid: 'Cafe;Bar:1', password: 'p\\a,"s', security: 'WPA3', hidden: false }, 'WIFI:T:WPA;S:Cafe\\;Bar\\:1;P:p\\\\a\\,\\"s;;'],
    [{ ssid: 'Open', password: 'ignored', security: 'none', hidden: true }, 'WIFI:T:nopass;S:Open;H:true;;'],
    [{ ssid: 'Old', password: 'k', security: 'WEP', hidden: false }, 'WIFI:T:WEP;S:Old;P:k;;'],
    [{ ssid: '  ', password: 'k', security: 'WPA2', hidden: false }, ''],
  ] as const)('%j gives %s', (network, text) => {
    expect(wifiJoinText(network)).toBe(text);
  });

  it.each([['Home Net 5G', 'Home-Net-5G-wifi-qr.png'], ['***', 'wifi-wifi-qr.png'], ['-a..b_c-', 'a..b_c-wifi-qr.png']])('saves %j as %s', (ssid, name) => {
    expect(wifiQrFileName(ssid)).toBe(name);
  });
});
