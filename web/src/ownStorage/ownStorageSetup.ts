// The setup's side of the native pending account: begin it (the native prompt asks for the secret),
// run the connection test through it, commit or cancel it, and never leave one behind the page.
import { nativeFieldError, promptLine, isIpHost, type FieldName, type TextLine } from './ownStorageForm';
import { requestOf, settingsOfFields, type AddressStyle, type PinRequest, type StorageFields, type StorageSettings } from './ownStorageKind';
import type { OwnStorageNative } from './ownStorageNative';
import type { StorageTransport } from './records';
import { testS3Storage, testWebdavStorage, type TestResult, type TestStep } from './storageTests';

export type NativeSetup = Pick<OwnStorageNative, 'beginStorage' | 'cancelStorage' | 'commitStorage' | 'nativeS3Transport'>;

export type Begun = { transport: StorageTransport } | { field: FieldName; key: string } | { line: TextLine };

const wordOf = (error: unknown) => {
  const code = error !== null && typeof error === 'object' ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' && code !== '' ? code : 'failed';
};

/** One page's hold on the native pending account. */
export function createSetupSession(native: NativeSetup) {
  let owns = false;
  let mounted = true;

  const session = {
    owns: () => owns,

    /** Begins the pending account for `request`: a transport through it, or where the refusal shows. */
    async beginNativeTest(request: PinRequest): Promise<Begun> {
      if (!mounted) return { line: promptLine('cancelled') };
      try {
        await native.beginStorage(request);
      } catch (error) {
        const word = wordOf(error);
        return nativeFieldError(word, request.kind) ?? { line: promptLine(word) };
      }
      if (!mounted) {
        await native.cancelStorage().catch(() => undefined);
        return { line: promptLine('cancelled') };
      }
      owns = true;
      return { transport: native.nativeS3Transport(request.account, 'pending') };
    },

    /** Cancels the pending account when this page began one; errors are ignored, as nothing waits on it. */
    async cancelNativeTest(): Promise<void> {
      if (!owns) return;
      owns = false;
      await native.cancelStorage().catch(() => undefined);
    },

    /** Keeps the tested account on this device; a failure cancels it and answers the word. */
    async commit(): Promise<string | null> {
      try {
        await native.commitStorage();
        owns = false;
        return null;
      } catch (error) {
        await session.cancelNativeTest();
        return wordOf(error);
      }
    },

    unmount(): Promise<void> {
      mounted = false;
      return session.cancelNativeTest();
    },
  };
  return session;
}

export type SetupSession = ReturnType<typeof createSetupSession>;

export type TestRun =
  | { kind: 'field'; field: FieldName; key: string }
  | { kind: 'line'; line: TextLine }
  | { kind: 'result'; result: TestResult; settings: StorageSettings | null };

/**
 * Begins the pending account for the form and runs the test of its kind. A refusal before the test
 * and a failed test leave no pending account; a passed one answers the settings to save.
 */
export async function runConnectionTest(
  session: SetupSession,
  fields: StorageFields,
  account: string,
  style: AddressStyle,
  onStep: (steps: TestStep[]) => void,
): Promise<TestRun> {
  const settings = settingsOfFields(fields, style);
  const begun = await session.beginNativeTest(requestOf(settings, account));
  if ('field' in begun) {
    await session.cancelNativeTest();
    return { kind: 'field', field: begun.field, key: begun.key };
  }
  if ('line' in begun) {
    await session.cancelNativeTest();
    return { kind: 'line', line: begun.line };
  }
  let result: TestResult;
  if (settings.kind === 'webdav') {
    result = await testWebdavStorage(begun.transport, { account, onStep });
  } else {
    const hostStyle =
      style === 'path' && !isIpHost(settings.endpoint)
        ? async () => {
            const other = await session.beginNativeTest(requestOf({ ...settings, style: 'host' }, account));
            return 'transport' in other ? other.transport : null;
          }
        : undefined;
    result = await testS3Storage(begun.transport, {
      endpoint: settings.endpoint,
      region: settings.region,
      bucket: settings.bucket,
      web: false,
      style,
      onStep,
      ...(hostStyle ? { hostStyle } : {}),
    });
  }
  if (!result.passed) {
    await session.cancelNativeTest();
    return { kind: 'result', result, settings: null };
  }
  const saved = settings.kind === 's3' ? { ...settings, style: result.style ?? style } : settings;
  return { kind: 'result', result, settings: saved };
}
