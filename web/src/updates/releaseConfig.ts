// Where this build looks for its releases, and whose releases they are. Only a build whose sync
// service is the maker's own checks for updates: a build pointed at another service has no say
// over which program its users run. A test build names the local service stand-in, a loopback
// release host and a policy key of its own, read from its build environment; production bundles
// never hold those values.
import { deployment } from '../boot/config';

// Each test value is read inside its own condition, so a production bundle drops the read.
const testBuild = import.meta.env.MODE === 'test';

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export const MAKER_SYNC_SERVICE_URL = testBuild ? text(import.meta.env.VITE_TEST_MAKER_SYNC_URL) : 'https://sync.tessellarium.app';

/** The release feed's host: manifests under "/u/" and "/u2/", the update policies per channel. */
export const RELEASE_HOST = (testBuild ? text(import.meta.env.VITE_TEST_RELEASE_HOST) : 'https://releases.tessellarium.app').replace(/\/+$/, '');

/** The minisign public key the update policies are signed with (its base64 line). */
export const POLICY_PUBLIC_KEY = testBuild ? text(import.meta.env.VITE_TEST_POLICY_KEY) : 'RWQ7afd1GP8nlztClV6nkQVZ9AnK48XK/lzDOO75+N9VV7HM5h0QrGig';

/** This build reads the Linux channel's policy. */
export const POLICY_CHANNEL = 'linux';

function origin(address: string): string | null {
  try {
    const url = new URL(address);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.origin : null;
  } catch {
    return null;
  }
}

/** Whether the configured sync service is the maker's; false when either address is missing or malformed. */
export function isMakersOwnService(configured: string = deployment.syncServiceUrl, maker: string = MAKER_SYNC_SERVICE_URL): boolean {
  const ours = origin(maker);
  return ours !== null && origin(configured) === ours;
}
