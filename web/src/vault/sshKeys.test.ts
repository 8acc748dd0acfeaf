import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { downloadSshKey, generateEd25519Pair, privateKeyFileText, sshFingerprint, sshKeyComment, sshKeyFileName, sshKeyType } from './sshKeys';

// Keys are checked by Debian's ssh-keygen and openssl: what we write must be what OpenSSH reads.
const folder = mkdtempSync(join(tmpdir(), 'zq-ssh-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));
let count = 0;
function file(text: string, mode = 0o600): string {
  const path = join(folder, `key${(count += 1)}`);
  writeFileSync(path, text);
  chmodSync(path, mode);
  return path;
}
const keygen = (...args: string[]) => execFileSync('ssh-keygen', args, { encoding: 'utf8' }).trim();

describe('SSH keys', () => {
  it('generates a pair that ssh-keygen reads back with its comment and fingerprint', async () => {
    const pair = await generateEd25519Pair('  ada@laptop   work ');
    expect(pair).not.toBeNull();
    const { privateKey, publicKey } = pair!;
    expect(publicKey).toMatch(/^ssh-ed25519 [A-Za-z0-9+/]+=* ada@laptop work$/);
    const saved: { text: string; name: string; mode?: number }[] = [];
    const save = async (blob: Blob, name: string, options: { mode?: number }) => {
      saved.push({ text: await blob.text(), name, mode: options.mode });
      return { ok: true };
    };
    await downloadSshKey('private', { privateKey, publicKey }, save);
    await downloadSshKey('public', { privateKey, publicKey: `${publicKey}  ` }, save);
    expect(saved.map(({ name, mode }) => [name, mode])).toEqual([['id_ed25519', 0o600], ['id_ed25519.pub', undefined]]);
    const privatePath = file(saved[0]!.text);
    expect(keygen('-y', '-f', privatePath)).toBe(publicKey);
    expect(keygen('-l', '-f', file(saved[1]!.text, 0o644)).split(' ')[1]).toBe(sshFingerprint(publicKey));
    expect(sshKeyComment(publicKey)).toBe('ada@laptop work');
  });

  it('rewrites a pasted openssl PEM key as an OpenSSH key with the item comment', () => {
    const pemPath = join(folder, 'openssl.pem');
    execFileSync('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', pemPath]);
    const pem = readFileSync(pemPath, 'utf8').replace(/\n/g, '\r\n');
    const derived = keygen('-y', '-f', file(privateKeyFileText(pem, 'ssh-ed25519 AAAA old comment')));
    const publicFromOpenssl = execFileSync('openssl', ['pkey', '-in', pemPath, '-pubout', '-outform', 'DER']).subarray(-32);
    expect(derived.split(' ')[0]).toBe('ssh-ed25519');
    expect(Buffer.from(derived.split(' ')[1]!, 'base64').subarray(-32).equals(publicFromOpenssl)).toBe(true);
    expect(sshKeyComment(derived)).toBe('old comment');
    // Other text is saved as it was, with one final newline.
    expect(privateKeyFileText('  some other key\r\n\r\n', '')).toBe('some other key\n');
  });

  it.each([
    ['ssh-ed25519 AAAAB3NzaC1yc2EAAAADAQABAAABAQC7', null, 'ED25519'],
    ['ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC7 me', 'present', 'RSA'],
    ['ecdsa-sha2-nistp256 not-base64!', null, 'ECDSA'],
    ['ssh-ed25519', null, 'ED25519'],
    ['ssh-dss AAAAB3NzaC1kc3M= x', null, null],
  ])('fingerprint of %s', (line, fingerprint, type) => {
    expect(sshKeyType(line)).toBe(type);
    const found = sshFingerprint(line);
    if (fingerprint === null) expect(found).toBeNull();
    else expect(found).toMatch(/^SHA256:[A-Za-z0-9+/]{43}$/);
  });

  it.each([
    ['ssh-rsa AAAA', 'private', 'id_rsa'], ['ecdsa-sha2-nistp384 AAAA', 'public', 'id_ecdsa.pub'],
    ['sk-ssh-ed25519@openssh.com AAAA', 'private', 'id_ed25519_sk'], ['sk-ecdsa-sha2-nistp256@openssh.com AAAA', 'public', 'id_ecdsa_sk.pub'], ['', 'private', 'ssh_key'],
  ] as const)('names %s (%s) %s', (line, kind, name) => {
    expect(sshKeyFileName(line, kind)).toBe(name);
  });
});
