-- Accounts, their signing keys per epoch, and one-use challenge nonces.

create table service.accounts (
  account_id text primary key check (account_id ~ '^[0-9a-f]{64}$'),
  owner_user uuid not null unique references auth.users (id) on delete cascade,
  epoch integer not null default 1 check (epoch >= 1),
  key_ring text,
  rotated_at timestamptz not null default now(),
  custodial boolean not null default false,
  dms_months integer check (dms_months in (1, 2, 3, 6, 9, 12, 24, 36, 48, 60)),
  wipe_gen integer not null default 0,
  wiped_at timestamptz,
  last_active_at timestamptz not null default now(),
  deleted_at timestamptz,
  created_at timestamptz not null default now()
);

create table service.account_keys (
  signing_pubkey text primary key check (signing_pubkey ~ '^[0-9a-f]{64}$'),
  account_id text not null references service.accounts (account_id) on delete cascade,
  epoch integer not null check (epoch >= 1),
  status text not null default 'current' check (status in ('current', 'retired')),
  created_at timestamptz not null default now(),
  unique (account_id, epoch)
);

create table service.challenge_nonces (
  id uuid primary key default gen_random_uuid(),
  purpose text not null,
  user_id uuid references auth.users (id) on delete cascade,
  session_id uuid,
  signing_pubkey text,
  body_digest text,
  expires_at timestamptz not null,
  used_at timestamptz
);

-- The clock behind every row's changed_at: one row per account, locked by each writer until its
-- transaction ends, so that stamps are strictly increasing per account in commit order.
create table service.change_clocks (
  user_pubkey text primary key,
  last_at timestamptz not null
);

create function service.next_change_stamp(p_pubkey text) returns timestamptz
language sql volatile security definer set search_path = pg_catalog
as $$
  insert into service.change_clocks as c (user_pubkey, last_at)
  values (p_pubkey, clock_timestamp())
  on conflict (user_pubkey) do update
    set last_at = greatest(clock_timestamp(), c.last_at + interval '1 microsecond')
  returning last_at
$$;

-- The account that the session's token names. Null without a linked key.
create function auth.pubkey() returns text
language sql stable
as $$ select nullif(auth.jwt() -> 'app_metadata' ->> 'pubkey', '') $$;

-- A session of a user with a verified one-time-code factor must be at level 2 to touch account data.
create function service.mfa_satisfied() returns boolean
language sql stable security definer set search_path = pg_catalog
as $$
  select coalesce(auth.jwt() ->> 'aal', 'aal1') = 'aal2'
      or not exists (
        select 1 from auth.mfa_factors f where f.user_id = auth.uid() and f.status = 'verified')
$$;

-- Row access of every account table: the token's account, owned by the token's user. Policies call
-- it as "(select service.session_account())" so that it runs once per statement, not once per row.
-- A session that may not touch the account's data is refused outright with the word the client
-- branches on, rather than shown an empty account.
create function service.session_account() returns text
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_account service.accounts;
  v_bound integer;
begin
  select * into v_account from service.accounts a where a.account_id = auth.pubkey() and a.owner_user = auth.uid();
  if not found then
    return null;
  end if;
  if v_account.deleted_at is not null then
    raise exception 'account_deleted' using errcode = 'PT403';
  end if;
  if not service.mfa_satisfied() then
    raise exception 'mfa_required' using errcode = 'PT403';
  end if;
  if v_account.epoch > 1 then
    select s.bound_epoch into v_bound from auth.sessions s where s.id = auth.session_id();
    if v_bound is distinct from v_account.epoch then
      raise exception 'phrase_replaced' using errcode = 'PT403';
    end if;
  end if;
  return v_account.account_id;
end
$$;

-- Procedures call this first: it names the account or raises the error the client branches on.
create function service.require_account() returns text
language plpgsql stable security definer set search_path = pg_catalog
as $$
declare
  v_pubkey text;
begin
  if auth.uid() is null then
    raise exception 'not authenticated' using errcode = '42501';
  end if;
  v_pubkey := service.session_account();
  if v_pubkey is null then
    raise exception 'no account is linked to this session' using errcode = '42501';
  end if;
  return v_pubkey;
end
$$;

grant usage on schema service to anon, authenticated;
grant execute on function auth.pubkey(), service.session_account(), service.mfa_satisfied(),
  service.require_account(), service.next_change_stamp(text) to authenticated;
revoke all on service.accounts, service.account_keys, service.challenge_nonces, service.change_clocks
  from anon, authenticated;

-- Phrases kept for custodial accounts, sealed by the service with a key it holds only in memory.
create table service.custodial_phrases (
  account_id text primary key references service.accounts (account_id) on delete cascade,
  sealed bytea not null,
  stored_at timestamptz not null default now()
);
revoke all on service.custodial_phrases from anon, authenticated;
