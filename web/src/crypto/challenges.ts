import { sha256HexSync } from './encoding';
import { signText } from './keys';
import { isHex32Key, isStamp, isUuid } from './shapes';

// The sync service verifies these texts byte for byte: every field, separator and version
// suffix below is part of the protocol.

function fail(message: string): never {
  throw new Error(message);
}

/** ":" digest ":" stamp, the digest naming the action (version 2) and the value it covers. */
function stampPart(action: string, value: unknown, stamp: string): string {
  if (!isStamp(stamp)) fail('challenge stamp malformed');
  return `:${sha256HexSync(JSON.stringify([`${action}-v2`, value]))}:${stamp}`;
}

function isWholeFromOne(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 1;
}

/** Links the phrase's public key to a sign-in session; with a stamp it also covers the auth password. */
export function signLinkChallenge(
  privateKey: Uint8Array,
  authUid: string,
  stamp?: string,
  authPassword: string | null = null,
): Uint8Array {
  let text = `link:${authUid}`;
  if (stamp !== undefined) {
    if (!isUuid(authUid) || !(authPassword === null || isHex32Key(authPassword))) fail('link challenge malformed');
    text += stampPart('link', authPassword, stamp);
  }
  return signText(privateKey, text);
}

export type AccountLoginsFields = {
  nonceId: string;
  authUid: string;
  sessionId: string;
  pubkey: string;
  operation: string;
  bodyDigest: string;
};

export function signAccountLoginsChallenge(privateKey: Uint8Array, fields: AccountLoginsFields): Uint8Array {
  const { nonceId, authUid, sessionId, pubkey, operation, bodyDigest } = fields;
  return signText(privateKey, `account-logins:${nonceId}:${authUid}:${sessionId}:${pubkey}:${operation}:${bodyDigest}`);
}

export function signResolveChallenge(privateKey: Uint8Array, pubkey: string, nonce: string): Uint8Array {
  if (!isHex32Key(pubkey) || !isStamp(nonce)) fail('resolve challenge malformed');
  return signText(privateKey, `resolve:${pubkey}:${nonce}`);
}

export type BindSessionFields = { nonceId: string; authUid: string; sessionId: string; account: string };

export function signBindSessionChallenge(privateKey: Uint8Array, fields: BindSessionFields): Uint8Array {
  const { nonceId, authUid, sessionId, account } = fields;
  if (![nonceId, authUid, sessionId].every(isUuid) || !isHex32Key(account)) fail('bind-session challenge malformed');
  return signText(privateKey, `bind-session:${nonceId}:${authUid}:${sessionId}:${account}`);
}

export type RotatePhraseFields = {
  nonceId: string;
  authUid: string;
  sessionId: string;
  account: string;
  epoch: number;
  newSigningPubkey: string;
  bodyDigest: string;
};

export function signRotatePhraseChallenge(privateKey: Uint8Array, fields: RotatePhraseFields): Uint8Array {
  const { nonceId, authUid, sessionId, account, epoch, newSigningPubkey, bodyDigest } = fields;
  if (
    ![nonceId, authUid, sessionId].every(isUuid) ||
    ![account, newSigningPubkey, bodyDigest].every(isHex32Key) ||
    !isWholeFromOne(epoch)
  ) {
    fail('rotate-phrase challenge malformed');
  }
  return signText(
    privateKey,
    `rotate-phrase:${nonceId}:${authUid}:${sessionId}:${account}:${epoch}:${newSigningPubkey}:${bodyDigest}`,
  );
}

export type PasskeySlotFields = {
  nonceId: string;
  authUid: string;
  sessionId: string;
  account: string;
  operation: string;
  bodyDigest: string;
};

export function signPasskeySlotChallenge(privateKey: Uint8Array, fields: PasskeySlotFields): Uint8Array {
  const { nonceId, authUid, sessionId, account, operation, bodyDigest } = fields;
  if (
    ![nonceId, authUid, sessionId].every(isUuid) ||
    ![account, bodyDigest].every(isHex32Key) ||
    (operation !== 'passkey-add' && operation !== 'passkey-remove')
  ) {
    fail('passkey-slot challenge malformed');
  }
  return signText(privateKey, `passkey-slot:${nonceId}:${authUid}:${sessionId}:${account}:${operation}:${bodyDigest}`);
}

export type ActionFields = {
  action: string;
  nonceId: string;
  authUid: string;
  sessionId: string;
  account: string;
  bodyDigest: string;
};

function actionText(fields: ActionFields, actions: readonly string[], malformed: string): string {
  const { action, nonceId, authUid, sessionId, account, bodyDigest } = fields;
  if (!actions.includes(action) || ![nonceId, authUid, sessionId].every(isUuid) || ![account, bodyDigest].every(isHex32Key)) {
    fail(malformed);
  }
  return `${action}:${nonceId}:${authUid}:${sessionId}:${account}:${bodyDigest}`;
}

export function signCustodyChallenge(privateKey: Uint8Array, fields: ActionFields): Uint8Array {
  return signText(privateKey, actionText(fields, ['custody-store', 'custody-delete'], 'custody challenge malformed'));
}

export function signAccountActionChallenge(privateKey: Uint8Array, fields: ActionFields): Uint8Array {
  return signText(
    privateKey,
    actionText(fields, ['account-delete', 'device-revoke'], 'account action challenge malformed'),
  );
}

/** With a stamp it also covers the reactivate flag; null when the registration does not send one. */
export function signDeviceRegisterChallenge(
  privateKey: Uint8Array,
  authUid: string,
  deviceId: string,
  stamp?: string,
  reactivate: boolean | null = false,
): Uint8Array {
  let text = `register-device:${authUid}:${deviceId}`;
  if (stamp !== undefined) {
    if (!isUuid(authUid) || !/^[0-9a-f]{32}$/.test(deviceId)) fail('register-device challenge malformed');
    text += stampPart('register-device', reactivate, stamp);
  }
  return signText(privateKey, text);
}

export type CustodialDecideFields = {
  requestId: string;
  allow: boolean;
  authUid: string;
  sessionId: string;
  account: string;
};

export function signCustodialDecideChallenge(privateKey: Uint8Array, fields: CustodialDecideFields): Uint8Array {
  const { requestId, allow, authUid, sessionId, account } = fields;
  return signText(
    privateKey,
    `custodial-release-decide:${requestId}:${allow ? 'allow' : 'deny'}:${authUid}:${sessionId}:${account}`,
  );
}

/** The phrase itself is covered only when it is being stored. */
export function custodyBodyDigest(action: string, phrase?: string | null): string {
  const value = action === 'custody-store' && typeof phrase === 'string' ? phrase.trim() : null;
  return sha256HexSync(JSON.stringify([`${action}-v1`, value]));
}

export function accountActionDigest(action: string, value: unknown): string {
  return sha256HexSync(JSON.stringify([`${action}-v1`, action === 'device-revoke' ? value : null]));
}

/** The fields of a rotate payload, in the order the service hashes them. */
export type RotatePayloadFields = {
  epoch: number;
  newSigningPubkey: string;
  keyRing: string;
  authPassword: string;
  settingsCiphertext: string;
  settingsNonce: string;
  observedSettingsNonce: string | null;
  keepConnections: string[];
  keepFactors: string[];
  phrase: string | null;
  replaceSettings: boolean;
  storageCiphertext?: string;
  storageNonce?: string;
  observedStorageNonce?: string;
};

/**
 * The digest both signatures of a phrase change cover. A payload carrying an own-storage record
 * hashes three more fields under another version word, so a digest of one shape never passes for
 * the other.
 */
export function rotateBodyDigest(payload: RotatePayloadFields): string {
  const withStorage = payload.storageCiphertext !== undefined;
  const parts: unknown[] = [
    withStorage ? 'rotate-phrase-v3' : 'rotate-phrase-v2',
    payload.epoch,
    payload.newSigningPubkey,
    payload.keyRing,
    payload.authPassword,
    payload.settingsCiphertext,
    payload.settingsNonce,
    payload.observedSettingsNonce,
    payload.keepConnections,
    payload.keepFactors,
    payload.phrase,
    payload.replaceSettings,
  ];
  if (withStorage) parts.push(payload.storageCiphertext, payload.storageNonce, payload.observedStorageNonce);
  return sha256HexSync(JSON.stringify(parts));
}
