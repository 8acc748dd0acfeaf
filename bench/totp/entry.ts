// The timed work of the TOTP bench: codes for a run of times with our code function and with the
// otpauth package on the same secret and settings; each answers codes per second.
import * as OTPAuth from 'otpauth';
import { generateTotpCode } from '../../web/src/vault/totp';

const secret = Uint8Array.from({ length: 20 }, (_, index) => (index * 37 + 11) & 0xff);
const COUNT = 20_000;
const START = 1_700_000_000_000;

function rate(code: (at: number) => string): number {
  let check = 0;
  const started = performance.now();
  for (let index = 0; index < COUNT; index += 1) check += code(START + index * 30_000).charCodeAt(0);
  const seconds = (performance.now() - started) / 1000;
  if (check === 0) throw new Error('no codes');
  return COUNT / seconds;
}

const peer = new OTPAuth.TOTP({ secret: new OTPAuth.Secret({ buffer: secret.slice().buffer }), digits: 6, period: 30, algorithm: 'SHA1' });
const params = { secret, digits: 6, period: 30, algorithm: 'SHA1' as const };

// Both sides must give the same codes before either is timed.
for (let index = 0; index < 100; index += 1) {
  const at = START + index * 30_000;
  if (generateTotpCode(params, at) !== peer.generate({ timestamp: at })) throw new Error(`codes differ at ${at}`);
}

export const ours = (): number => rate((at) => generateTotpCode(params, at));
export const theirs = (): number => rate((at) => peer.generate({ timestamp: at }));
