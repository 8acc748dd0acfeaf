// Phrases this program or the BIP-39 standard prints for everyone to read: the example phrases of
// the standard's test vectors that help texts and tutorials quote, and the demo's own phrase. Anyone could open an account
// made from one, so sign-in refuses them. Kept as signing public keys, so the phrases themselves
// are not shipped; the test beside this file derives every key from its phrase.

export const PUBLISHED_PHRASE_MESSAGE =
  'This phrase is published, so anyone could open its account. Create a new account to get your own phrase.';

export const PUBLISHED_SIGNING_KEYS: ReadonlySet<string> = new Set([
  '88be67d062f96e651213e8a09c5866c590b3d7b0c2bb75a8295d32f624e76772',
  '99a4c03700da4025c81f24b6b94a2ddcf20a62d06156e163886a14654469746a',
  'df18df0bdca16cbbd7b96eb96cc15d658791bb5d3ac295d9458c65ea49bef329',
  'e06f952f6b53900f8244a69c789160c55c0709bf69f819d8e012aa26f1000849',
  'b1b0f8cb1944d11f6920cd527938f087d0947d4be9ffa200f04f7ad6a7ffdcb2',
  '58aefc984406465cc91dd69bcccfd2f3e5da2ca806af6783b653b87b267e74f5',
  '774dd484d81adbab9fb20081d5d859a89d67ca67c8db6ba2e2e684226c129464',
  'd179ce9d8712dc367b076090dc4a24ea3a655beec433a5f49fb1f2d96a50f104',
  'e31a88704971a1dc3cc131014d39a619b9a299f7ee05eaa5d5c6fe645645343f',
  '79b802b1f48432437ef71789ba560717a775824bced00baa8ef2190543bb109d',
  // the demo's phrase (`deployment.demoPhrase`)
  '3a0dfc5fa0870799ca1e2d4d045a46b91f98656cfdb76ef127e9c88466defdc3',
]);

export function isPublishedSigningKey(signingPubkey: string): boolean {
  return PUBLISHED_SIGNING_KEYS.has(signingPubkey.toLowerCase());
}
