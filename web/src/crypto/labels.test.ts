// @vitest-environment node
/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import * as keyLabels from './keyLabels';

const repoRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const generator = join(repoRoot, 'tools', 'key-labels', 'generate.mjs');

// Byte lengths are fixed by the key formats; the texts are frozen because every key, wrap and seal
// already written depends on them.
const FROZEN: Record<string, { bytes: number | null; text: string }> = {
  SIGNING_KEY_INFO: { bytes: 23, text: 'tessellarium-signing-v1' },
  SYNC_KEY_INFO: { bytes: 26, text: 'tessellarium-encryption-v1' },
  LOCAL_DATA_KEY_INFO: { bytes: 29, text: 'tessellarium-local-at-rest-v1' },
  SESSION_SEAL_KEY_INFO: { bytes: 28, text: 'tessellarium-session-seal-v1' },
  INBOX_KEY_INFO: { bytes: 26, text: 'tessellarium-inbox-seal-v1' },
  FINGERPRINT_PEPPER_INFO: { bytes: 25, text: 'tessellarium-fp-pepper-v1' },
  AUTH_PASSWORD_INFO: { bytes: 29, text: 'tessellarium-auth-password-v1' },
  DEVICE_ID_INFO_PREFIX: { bytes: 23, text: 'tessellarium-device-v1:' },
  KEY_RING_AAD_LABEL: { bytes: 13, text: 'zq-keyring-v1' },
  DEVICE_WRAP_LABEL: { bytes: 27, text: 'tessellarium-device-wrap-v1' },
  OWN_STORAGE_SECRET_LABEL: { bytes: 34, text: 'tessellarium-own-storage-secret-v1' },
  PIN_WRAP_LABEL: { bytes: 24, text: 'tessellarium-pin-wrap-v1' },
  BIOMETRIC_NATIVE_LABEL: { bytes: 26, text: 'tessellarium-bio-native-v1' },
  BIOMETRIC_PRF_LABEL: { bytes: 23, text: 'tessellarium-bio-prf-v1' },
  SESSION_STORE_AAD_PREFIX: { bytes: 24, text: 'tessellarium-session-v1|' },
  PASSKEY_PW_HKDF_INFO: { bytes: 31, text: 'tessellarium-passkey-slot-pw-s1' },
  // The one label whose length no key format fixes.
  PASSKEY_LABEL_AAD_PREFIX: { bytes: null, text: 'tessellarium-passkey-label-v1:' },
  BRIDGE_STORE_AAD_LABEL: { bytes: 13, text: 'zq-bridge-v1:' },
  // Deletion seals of every client of an account open only with this exact 26-byte prefix.
  TOMBSTONE_SEAL_AAD_PREFIX: { bytes: 26, text: 'tessellarium-tombstone-v1:' },
  // Chunked files: the per-file key info and chunk associated data begin with these ten bytes.
  FILE_CHUNK_LABEL: { bytes: 10, text: 'zq-file-v1' },
  // Saved chunked uploads are found again by fingerprints keyed with these sixteen bytes.
  MULTIPART_LABEL: { bytes: 16, text: 'zq-multipart-v1:' },
  // The own-storage record on the service and the version list in the storage open only with these.
  OWN_STORAGE_RECORD_AAD_LABEL: { bytes: 34, text: 'tessellarium-own-storage-record-v1' },
  VERSION_LIST_AAD_LABEL: { bytes: 33, text: 'tessellarium-own-storage-index-v1' },
  // Pairing codes, the sealed extension key entries and the inbox: the browser extension and the
  // command-line client derive and check the same bytes.
  EXTENSION_LOGINS_WRAP_INFO: { bytes: 31, text: 'tessellarium-ext-logins-wrap-v1' },
  EXTENSION_ENTRY_AAD_PREFIX: { bytes: 31, text: 'tessellarium-ext-keys-entry-v1:' },
  EXTENSION_HALF_ID_PREFIX: { bytes: 28, text: 'tessellarium-ext-half-id-v1:' },
  INBOX_SENDER_KEY_INFO: { bytes: 32, text: 'tessellarium-inbox-sender-key-v1' },
  INBOX_SENDER_ID_PREFIX: { bytes: 32, text: 'tessellarium-inbox-sender-id-v1:' },
  INBOX_KEM_SEED_INFO: { bytes: 30, text: 'tessellarium-inbox-mlkem768-v1' },
  INBOX_KEM_HASH_PREFIX: { bytes: 26, text: 'tessellarium-inbox-kem-v1:' },
  INBOX_ITEM_ID_INFO: { bytes: 28, text: 'tessellarium-inbox-items-v1:' },
  INBOX_SEAL_V1_INFO: { bytes: 25, text: 'tessellarium-inbox-box-v1' },
  // The row's own version digit follows this prefix.
  INBOX_ROW_AAD_PREFIX: { bytes: 20, text: 'tessellarium-inbox-v' },
};

// Labels whose version is the digit written right after them, by the record they seal.
const VERSION_FOLLOWS = new Set(['INBOX_ROW_AAD_PREFIX']);

const exported = Object.entries(keyLabels) as [string, string][];

describe('key labels', () => {
  it('exports exactly the frozen labels, each with its fixed byte length', () => {
    expect(Object.fromEntries(exported)).toEqual(
      Object.fromEntries(Object.entries(FROZEN).map(([name, { text }]) => [name, text])),
    );
    for (const [name, { bytes, text }] of Object.entries(FROZEN)) {
      const length = new TextEncoder().encode(text).length;
      if (bytes !== null) expect(length, name).toBe(bytes);
      expect(text, name).toMatch(/^[\x20-\x7e]+$/);
    }
  });

  it('gives every use its own text, named after the product and versioned', () => {
    const texts = exported.map(([, text]) => text);
    expect(new Set(texts).size).toBe(texts.length);
    for (const [name, text] of exported) {
      // Sixteen bytes or fewer cannot hold the product name and a use, so such labels use the short product tag.
      const bytes = FROZEN[name]?.bytes;
      expect(text, name).toMatch(bytes !== null && bytes !== undefined && bytes <= 16 ? /^zq-/ : /^tessellarium-/);
      expect(VERSION_FOLLOWS.has(name) ? `${text}1:` : text, name).toMatch(/-(v\d+|s\d+)[:|]?$/);
    }
    expect(keyLabels.DEVICE_ID_INFO_PREFIX.endsWith(':')).toBe(true);
    expect(keyLabels.SESSION_STORE_AAD_PREFIX.endsWith('|')).toBe(true);
  });

  it.each([
    ['ts', join(repoRoot, 'web', 'src', 'crypto', 'keyLabels.ts')],
    ['header', join(repoRoot, 'src', 'key_labels', 'key_labels.h')],
  ])('committed %s rendering equals what the generator writes from the table', (which, path) => {
    const generated = execFileSync(process.execPath, [generator, '--print', which], { encoding: 'utf8' });
    expect(readFileSync(path, 'utf8')).toBe(generated);
  });

  it('puts every label into the native header byte for byte', () => {
    const header = readFileSync(join(repoRoot, 'src', 'key_labels', 'key_labels.h'), 'utf8');
    const literals = [...header.matchAll(/std::string_view k\w+ =\s*"([^"]*)";/g)].map((match) => match[1]);
    expect(literals).toEqual(exported.map(([, text]) => text));
  });
});
