-- Sign-in passkeys: each slot holds a WebAuthn credential's public key and the recovery phrase
-- sealed on the device under that passkey, so a browser can sign in without typing the phrase.

create table service.passkey_slots (
  credential_id text primary key check (credential_id ~ '^[A-Za-z0-9_-]+$' and length(credential_id) between 22 and 1366),
  account_id text not null references service.accounts (account_id) on delete cascade,
  -- The key epoch the sealed phrase belongs to; a slot of an earlier epoch is no longer current.
  epoch integer not null check (epoch >= 1),
  public_key bytea not null,
  algorithm integer not null check (algorithm in (-7, -257)),
  sign_count bigint not null default 0 check (sign_count >= 0),
  user_handle text not null check (user_handle ~ '^[A-Za-z0-9_-]{43}$'),
  wrap_kind text not null check (wrap_kind in ('prf', 'pw-s1')),
  phrase_ciphertext text not null,
  phrase_nonce text not null,
  password_salt text,
  label_ciphertext text,
  label_nonce text,
  created_at timestamptz not null default now(),
  last_used_at timestamptz,
  check ((wrap_kind = 'pw-s1') = (password_salt is not null))
);
create index passkey_slots_account on service.passkey_slots (account_id);

-- Challenges handed to the browser for creating or using a credential; each answers once.
create table service.webauthn_challenges (
  id uuid primary key default gen_random_uuid(),
  purpose text not null check (purpose in ('create', 'get')),
  -- The session a creation challenge was handed to; sign-in challenges belong to no session.
  session_id uuid,
  challenge bytea not null,
  expires_at timestamptz not null,
  used_at timestamptz
);

-- A deleted account keeps no sealed copies of its phrase.
create function service.drop_passkeys_of_deleted() returns trigger
language plpgsql security definer set search_path = pg_catalog
as $$
begin
  delete from service.passkey_slots where account_id = new.account_id;
  return new;
end
$$;
create trigger accounts_drop_passkeys after update of deleted_at on service.accounts
  for each row when (new.deleted_at is not null and old.deleted_at is null)
  execute function service.drop_passkeys_of_deleted();

revoke all on service.passkey_slots, service.webauthn_challenges from anon, authenticated;
