// Deletion seals: proof that a deletion of a note row came from a holder of the account's sync key.
// A seal is an empty plaintext sealed under the sync key with the account and the item id as
// associated data, written "<nonce>.<tag>" in base64.
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { TOMBSTONE_SEAL_AAD_PREFIX } from '../crypto/keyLabels';
import { openWithRing } from '../crypto/keyRing';
import { decryptBytesAad, encryptBytesAad } from '../crypto/seal';

export type SealVerdict = 'none' | 'bad' | 'valid';

const SEAL_SHAPE = /^[A-Za-z0-9+/]{32}\.[A-Za-z0-9+/]{22}==$/;

function sealAad(pubkey: string, id: string): string {
  return `${TOMBSTONE_SEAL_AAD_PREFIX}${pubkey}:${id.toLowerCase()}`;
}

export function makeDeleteSeal(syncKey: Uint8Array, pubkey: string, id: string): string {
  const sealed = encryptBytesAad(new Uint8Array(0), syncKey, sealAad(pubkey, id));
  return `${bytesToBase64(sealed.nonce)}.${bytesToBase64(sealed.ciphertext)}`;
}

/** "none" for no seal, "bad" for a wrong shape or one no sync key of the account opens, else "valid". */
export function deleteSealVerdict(seal: unknown, pubkey: string, id: string, syncKey: Uint8Array, rowTime?: number | null): SealVerdict {
  if (seal === null || seal === undefined || seal === '') return 'none';
  if (typeof seal !== 'string' || !SEAL_SHAPE.test(seal)) return 'bad';
  const [noncePart, tagPart] = seal.split('.') as [string, string];
  const nonce = base64ToBytes(noncePart);
  const tag = base64ToBytes(tagPart);
  try {
    openWithRing('sync', syncKey, (key) => decryptBytesAad(tag, nonce, key, sealAad(pubkey, id)), null, rowTime ?? null);
    return 'valid';
  } catch {
    return 'bad';
  }
}
