-- Pairing: one-time codes that become tokens when a browser extension or a command-line client
-- redeems them, the tokens' use times, and the secrets the paired clients present (kept as hashes).

alter table public.extension_tokens
  add column version smallint not null default 1 check (version in (1, 2)),
  add column last_used_at timestamptz,
  add column last_clip_at timestamptz;

-- Tokens are made by redeeming a code and flagged by the service: the account lists and removes them.
revoke insert, update on public.extension_tokens from authenticated;

-- A code waiting to be redeemed: only the SHA-256 of its secret is kept.
create table service.extension_codes (
  secret_hash text primary key check (secret_hash ~ '^[0-9a-f]{64}$'),
  user_pubkey text not null check (user_pubkey ~ '^[0-9a-f]{64}$'),
  token_id uuid not null unique,
  client text not null check (client in ('cli', 'browser')),
  clips boolean not null,
  logins boolean not null,
  key_tag text check (key_tag ~ '^[0-9a-f]{32}$'),
  ksrv text,
  kem text,
  created_at timestamptz not null default clock_timestamp(),
  expires_at timestamptz not null default clock_timestamp() + interval '10 minutes'
);
create index extension_codes_account on service.extension_codes (user_pubkey, expires_at);

-- What a paired client holds against the service: the hash of its credential, its server half of
-- the logins key (for logins tokens) and the account's ML-KEM public key it seals signed rows to.
create table service.extension_secrets (
  token_id uuid primary key references public.extension_tokens (id) on delete cascade,
  credential_hash text not null check (credential_hash ~ '^[0-9a-f]{64}$'),
  ksrv text,
  half_id text check (half_id ~ '^[0-9a-f]{32}$'),
  kem text
);

-- Removes a token with the inbox rows it left, for a browser whose items the user gives up.
create function public.extension_remove_anyway(p_id uuid) returns boolean
language plpgsql volatile security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text := service.require_account();
  v_count integer;
begin
  delete from public.extension_inbox i where i.user_pubkey = v_pubkey and i.token_id = p_id;
  delete from public.extension_tokens t where t.user_pubkey = v_pubkey and t.id = p_id;
  get diagnostics v_count = row_count;
  return v_count > 0;
end
$$;

revoke execute on function public.extension_remove_anyway(uuid) from public;
grant execute on function public.extension_remove_anyway(uuid) to authenticated;
